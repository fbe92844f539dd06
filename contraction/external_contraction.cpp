// An external contraction program: started once, asked one request at a
// time in "name=value" lines, and stopped (to be started again by the next
// translation) whenever an exchange fails.
#include "contraction/external_contraction.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "contraction/contract_text.h"
#include "contraction/external_responses.h"
#include "core/host_command.h"
#include "core/log.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "tables/preferences/preferences.h"

namespace {

// The pointer is cleared as well as the stream closed, so a second call on the same variable does
// nothing.
void closeStreamVariable(FILE *&stream) {
  if (stream) {
    std::fclose(stream);
    stream = nullptr;
  }
}

// The buffer holds the longest line sent here: a name of 19 characters, the equals sign, ten
// digits, the line break and the final null make 32 of its 64 bytes. A much longer name would be
// cut, and its line break lost.
void appendProperty(std::string &request, const char *name, unsigned value) {
  char line[0x40];
  std::snprintf(line, sizeof(line), "%s=%u\n", name, value);
  request += line;
}

// A line break in the text would end the request's last line early.
bool holdsLineBreak(const ContractionContext *context) {
  for (const Character *character = context->inputStart; character < context->inputEnd; character += 1) {
    if (*character == '\n' || *character == '\r') return true;
  }
  return false;
}

// With three characters the offsets become 0, -1, -1: all cells belong to the first character, and
// the whole input counts as consumed. This stands for an answer that holds only cells; the
// response handlers overwrite it when the program says more.
void setDefaultResult(ContractionContext *context) {
  if (context->offsets) {
    const long count = context->inputEnd - context->inputStart;
    for (long index = 0; index < count; index += 1) context->offsets[index] = index ? -1 : 0;
  }
  context->inputCurrent = context->inputEnd;
}

bool writeExternalContractionRequest(ContractionContext *context) {
  ContractionTable *table = context->table;
  // Counted from one, as 0 means no cursor: a cursor on the first character is sent as 1.
  const unsigned cursor = context->cursor ? static_cast<unsigned>(context->cursor - context->inputStart) + 1 : 0;

  std::string request;
  appendProperty(request, "cursor-position", cursor);
  appendProperty(request, "expand-current-word", prefs.expandCurrentWord);
  appendProperty(request, "capitalization-mode", prefs.capitalizationMode);
  appendProperty(request, "maximum-length", static_cast<unsigned>(context->outputEnd - context->outputStart));

  request += "text=";
  for (const Character *character = context->inputStart; character < context->inputEnd; character += 1) {
    char utf8[UTF8_SIZE];
    const size_t length = encodeUtf8Character(static_cast<unsigned long>(*character), utf8);
    // A character without a UTF-8 form ends the attempt before anything is sent, as the request is
    // written only once it is complete.
    if (!length) return false;
    request.append(utf8, length);
  }
  request += '\n';

  if (!writeHostCommandInput(table->data.external.requestStream, request.data(), request.size())) {
    logPrintf(LOG_WARNING, "external contraction output error: %s: %s", table->command, std::strerror(errno));
    return false;
  }
  return true;
}

bool readExternalContractionResponse(ContractionContext *context) {
  ContractionTable *table = context->table;
  auto &external = table->data.external;

  // Reading stops at the property marked as ending the response, which is "brf". The consumed
  // length and the offsets must therefore come before the cells; lines after them would be read as
  // part of the next answer.
  while (readTextLine(external.responseStream, &external.responseBuffer, &external.responseBufferSize)) {
    const char *line = external.responseBuffer;
    // Only the first equals sign separates name from value, so the cells may contain that
    // character themselves.
    const char *equals = std::strchr(line, '=');
    const ExternalResponseProperty *property =
        equals ? findExternalResponseProperty(line, static_cast<size_t>(equals - line)) : nullptr;

    if (!property || !property->handler(context, equals + 1)) {
      logPrintf(LOG_WARNING, "unexpected external contraction response: %s: %s", table->command, line);
    }
    // This holds even when the handler refused the value, since the program sends nothing more for
    // this request and another read would wait for it.
    if (property && property->endsResponse) return true;
  }

  logPrintf(LOG_WARNING, "incomplete external contraction response: %s", table->command);
  return false;
}

}  // namespace

// A failed launch leaves the started flag at 0, so the next translation tries again.
int startExternalContractionTable(ContractionTable *table) {
  auto &external = table->data.external;
  if (external.started) return 1;
  logPrintf(LOG_DEBUG, "starting external contraction table: %s", table->command);

  HostCommandSetup setup;
  resetHostCommandSetup(&setup);
  setup.flags = HOST_COMMAND_ASYNCHRONOUS;
  setup.standardInput = &external.requestStream;
  setup.standardOutput = &external.responseStream;

  // The program itself, with no arguments and no shell in between.
  const char *const arguments[] = {table->command, nullptr};
  if (launchHostCommand(arguments, &setup) != 0) return 0;

  external.processIdentifier = setup.processIdentifier;
  logPrintf(LOG_DEBUG, "external contraction table started: %s", table->command);
  external.started = 1;
  return 1;
}

// Does nothing for a program that is not running, so a failed start can end here too.
void stopExternalContractionTable(ContractionTable *table) {
  auto &external = table->data.external;
  if (!external.started) return;

  // Closing its input first lets a well-behaved program end by itself;
  // it is reaped either way.
  closeStreamVariable(external.requestStream);
  closeStreamVariable(external.responseStream);
  stopHostCommand(external.processIdentifier);
  external.processIdentifier = 0;

  logPrintf(LOG_DEBUG, "external contraction table stopped: %s", table->command);
  external.started = 0;
}

// On 0 the context may already be changed: the input position is at the end or where the answer
// put it, and the offsets hold the defaults or part of an answer.
int translateExternalContraction(ContractionContext *context) {
  setDefaultResult(context);

  // Not a failure of the program: it keeps running for the next request.
  if (holdsLineBreak(context)) {
    logPrintf(LOG_DEBUG, "external contraction request not sent (line break in text): %s", context->table->command);
    return 0;
  }

  ContractionTable *table = context->table;
  if (startExternalContractionTable(table) && writeExternalContractionRequest(context) &&
      readExternalContractionResponse(context)) {
    return 1;
  }

  // After a broken exchange, unread lines could be taken for the answer to the next request.
  // Stopping the program drops them along with the streams.
  stopExternalContractionTable(table);
  return 0;
}
