// MIDI on Linux: the ALSA sequencer, connected to the first port that takes
// MIDI from others, leaving out the system client and MIDI Through. Events
// go out directly; the length of a note is waited in the wait loop.
#include <alsa/asoundlib.h>

#include <cstring>
#include <new>

#include "core/log.h"
#include "core/loop/wait.h"
#include "tune/tune_posix.h"

namespace {

constexpr const char *sequencerName = "default";
constexpr const char *throughClientName = "Midi Through";

// The handle given out by openAlsaMidi; it owns the sequencer. There is room for one sounding note
// only, whatever its channel, so a second start before a stop would lose the first note's number.
struct AlsaMidi {
  snd_seq_t *sequencer;
  int port;
  uint8_t note;  // the sounding note, for its note-off
};

bool findDestination(snd_seq_t *sequencer, int ownClient, snd_seq_addr_t *destination) {
  snd_seq_client_info_t *client;
  snd_seq_port_info_t *port;
  // These macros allocate on the stack: nothing is freed, and the two records are valid only until
  // this function returns.
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

  // Setting -1 makes the query begin with the first client. The port search does the same again
  // for each client.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(sequencer, client) >= 0) {
    const int number = snd_seq_client_info_get_client(client);
    if (number == SND_SEQ_CLIENT_SYSTEM || number == ownClient) continue;
    if (std::strcmp(snd_seq_client_info_get_name(client), throughClientName) == 0) continue;

    snd_seq_port_info_set_client(port, number);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(sequencer, port) >= 0) {
      // Both bits are required, writing and subscribing, since the port is reached through a
      // subscription. A test for non-zero would accept a port having just one of them.
      if ((snd_seq_port_info_get_capability(port) & writable) != writable) continue;
      if (!(snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_MIDI_GENERIC)) continue;
      *destination = *snd_seq_port_info_get_addr(port);
      return true;
    }
  }
  return false;
}

// The event is addressed to the subscribers of our port, so it reaches whatever openAlsaMidi
// connected. It carries no scheduled time and skips the output buffer, which is why a note's
// length has to be waited for by the caller.
bool sendEvent(AlsaMidi *midi, snd_seq_event_t *event) {
  snd_seq_ev_set_source(event, midi->port);
  snd_seq_ev_set_subs(event);
  snd_seq_ev_set_direct(event);
  const int error = snd_seq_event_output_direct(midi->sequencer, event);
  if (error >= 0) return true;
  logPrintf(LOG_ERR, "MIDI write error: %s", snd_strerror(error));
  return false;
}

}  // namespace

void *openAlsaMidi(int errorLevel) {
  routeAlsaMessagesToLog();

  snd_seq_t *sequencer = nullptr;
  int error = snd_seq_open(&sequencer, sequencerName, SND_SEQ_OPEN_OUTPUT, 0);
  if (error < 0) {
    logPrintf(errorLevel, "MIDI sequencer open error: %s: %s", sequencerName, snd_strerror(error));
    return nullptr;
  }
  snd_seq_set_client_name(sequencer, "vornix-tune");

  // The port is declared readable because, seen from the sequencer, others read the events that
  // come out of it.
  const int port = snd_seq_create_simple_port(sequencer, "tune", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                              SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  snd_seq_addr_t destination = {};
  // Each failing step logs its own message and falls through to the shared close below the chain.
  // Only the last success returns from inside it, when the new AlsaMidi has taken over the
  // sequencer.
  if (port < 0) {
    logPrintf(errorLevel, "MIDI port creation error: %s", snd_strerror(port));
  } else if (!findDestination(sequencer, snd_seq_client_id(sequencer), &destination)) {
    logPrintf(errorLevel, "no MIDI output: no sequencer port takes MIDI");
  } else if ((error = snd_seq_connect_to(sequencer, port, destination.client, destination.port)) < 0) {
    logPrintf(errorLevel, "MIDI connection error: %d:%d: %s", destination.client, destination.port,
              snd_strerror(error));
  } else if (auto *midi = new (std::nothrow) AlsaMidi{sequencer, port, 0}) {
    logPrintf(LOG_DEBUG, "MIDI output: %d:%d", destination.client, destination.port);
    return midi;
  } else {
    logOutOfMemory();
  }

  snd_seq_close(sequencer);
  return nullptr;
}

void closeAlsaMidi(void *handle) {
  auto *midi = static_cast<AlsaMidi *>(handle);
  // Pending output is drained before the sequencer closes, and the handle is freed last because
  // both calls read from it.
  snd_seq_drain_output(midi->sequencer);
  snd_seq_close(midi->sequencer);
  delete midi;
}

bool setAlsaMidiInstrument(void *handle, uint8_t channel, uint8_t instrument) {
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_pgmchange(&event, channel, instrument);
  return sendEvent(static_cast<AlsaMidi *>(handle), &event);
}

// Events are sent as they come, so there is nothing to collect between the begin and the end of a
// block.
bool beginAlsaMidiBlock(void *) { return true; }

bool endAlsaMidiBlock(void *) { return true; }

bool startAlsaMidiNote(void *handle, uint8_t channel, uint8_t note, uint8_t volume) {
  auto *midi = static_cast<AlsaMidi *>(handle);
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  // MIDI data bytes have seven bits, so a volume of 200, say, is sent as 127.
  snd_seq_ev_set_noteon(&event, channel, note, volume > 127 ? 127 : volume);
  // Kept for stopAlsaMidiNote, which is told the channel but not the note.
  midi->note = note;
  return sendEvent(midi, &event);
}

bool stopAlsaMidiNote(void *handle, uint8_t channel) {
  auto *midi = static_cast<AlsaMidi *>(handle);
  snd_seq_event_t event;
  snd_seq_ev_clear(&event);
  snd_seq_ev_set_noteoff(&event, channel, midi->note, 0);
  return sendEvent(midi, &event);
}

// The time really passes here: the note-on has already gone out, and the note-off is sent only
// after this returns.
bool insertAlsaMidiWait(void *, int duration) {
  waitMilliseconds(duration);
  return true;
}

bool flushAlsaMidi(void *handle) { return snd_seq_drain_output(static_cast<AlsaMidi *>(handle)->sequencer) >= 0; }
