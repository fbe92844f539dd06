#pragma once
// The Linux tone services that make up the Linux record.
#include <cstdint>

void *openLinuxBeeper(int errorLevel);
void closeLinuxBeeper(void *beeper);
bool startLinuxBeeper(void *beeper, unsigned long frequency);
void stopLinuxBeeper(void *beeper);

// ALSA's "default" PCM, signed 16-bit mono at 44100 Hz, one period a block.
void *openAlsaPcm(int errorLevel);
void closeAlsaPcm(void *pcm);
int getAlsaPcmBlockSize(void *pcm);
int getAlsaPcmSampleRate(void *pcm);
int getAlsaPcmChannelCount(void *pcm);
int getAlsaPcmAmplitudeFormat(void *pcm);
bool writeAlsaPcmBlock(void *pcm, const uint8_t *bytes, int count);

// The ALSA sequencer, connected to the first port that takes MIDI from
// others.
void *openAlsaMidi(int errorLevel);
void closeAlsaMidi(void *midi);
bool setAlsaMidiInstrument(void *midi, uint8_t channel, uint8_t instrument);
bool beginAlsaMidiBlock(void *midi);
bool endAlsaMidiBlock(void *midi);
bool startAlsaMidiNote(void *midi, uint8_t channel, uint8_t note, uint8_t volume);
bool stopAlsaMidiNote(void *midi, uint8_t channel);
bool insertAlsaMidiWait(void *midi, int duration);
bool flushAlsaMidi(void *midi);

// ALSA reports its own problems through this, to the debug log.
void routeAlsaMessagesToLog();
