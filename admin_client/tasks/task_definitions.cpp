// Task definitions: start a task from a definition, add one to the
// registered task list, update one, remove a task by name. Each checks its
// own texts first, before any connection.
#include "core/call.h"
#include "protocol/tasks_records.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// The one position AddRemoteTaskToList accepts, and therefore the one it sends.
constexpr int32_t kNoInsertPosition = -1;

// A text is empty when its count is 0 or 1 or its first byte is NUL; a
// null pointer counts as empty. Only the first byte is ever read.
bool is_empty(const char* bytes, uint32_t length) {
  // The null test has to come first, since the last test reads through the pointer. The count
  // decides before the content does: "a" with a count of 1 is empty, "ab" with a count of 2 is
  // not.
  return bytes == nullptr || length < 2 || bytes[0] == '\0';
}

// The caller's seven texts, as the exports take them.
struct Texts {
  // Holds only pointers to the caller's bytes, so it may not outlive the export call that filled
  // it.
  const char* taskName;
  uint32_t taskNameLength;
  const char* commandLine;
  uint32_t commandLineLength;
  // extra[i] and extraLength[i] belong together, and index 0 stands for extraText1. Swapping two
  // entries in one array alone would pair a text with the wrong length.
  const char* extra[5];
  uint32_t extraLength[5];
};

// Turns the caller's texts into the record that the start, update and add requests all embed. The
// lengths are passed on unchanged, also for texts that is_empty would call empty.
TaskDefinition definition_of(const Texts& t) {
  TaskDefinition d{};
  d.taskName = {request_text(t.taskName), t.taskNameLength};
  d.commandLine = {request_text(t.commandLine), t.commandLineLength};
  // The record has five separately named members, not an array; this table of their addresses lets
  // one loop fill them. Its order must match the order of Texts::extra, so that extra[0] lands in
  // extraText1.
  TaskText* extra[5] = {&d.extraText1, &d.extraText2, &d.extraText3, &d.extraText4, &d.extraText5};
  for (int i = 0; i < 5; ++i) *extra[i] = {request_text(t.extra[i]), t.extraLength[i]};
  return d;
}

// Serves start and update, whose requests have the same layout. It checks nothing itself: each
// export has to refuse empty texts before calling, or they would reach the connection stage.
int32_t definition_call(const char* server, Procedure procedure, int32_t option,
                        int16_t shortOption, const Texts& texts) {
  return run_frame(server, frame_of(procedure), [&](const CallContext& c) {
    TaskDefinitionRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.shortOption = shortOption;
    request.definition = definition_of(texts);
    return call_for_status<xdr_TaskDefinitionRequest>(procedure, &request);
  });
}

}  // namespace

extern "C" int32_t TALVANE_ADMIN_CALL
StartRemoteTask(const char* server, int32_t, int32_t option, int16_t shortOption,
                const char* taskName, uint32_t taskNameLength, const char* commandLine,
                uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
                const char* extraText2, uint32_t extraText2Length, const char* extraText3,
                uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
                const char* extraText5, uint32_t extraText5Length) {
  // Only the command line is required here; an empty task name is sent on. A commandLineLength of
  // 1 already returns at this point, with run_frame never entered.
  if (is_empty(commandLine, commandLineLength)) return TALVANE_ADMIN_E_NO_COMMAND_LINE;
  const Texts texts{
      taskName,
      taskNameLength,
      commandLine,
      commandLineLength,
      {extraText1, extraText2, extraText3, extraText4, extraText5},
      {extraText1Length, extraText2Length, extraText3Length, extraText4Length, extraText5Length}};
  return definition_call(server, kProcStartTask, option, shortOption, texts);
}

extern "C" int32_t TALVANE_ADMIN_CALL
UpdateRemoteTask(const char* server, int32_t, int32_t option, int16_t shortOption,
                 const char* taskName, uint32_t taskNameLength, const char* commandLine,
                 uint32_t commandLineLength, const char* extraText1, uint32_t extraText1Length,
                 const char* extraText2, uint32_t extraText2Length, const char* extraText3,
                 uint32_t extraText3Length, const char* extraText4, uint32_t extraText4Length,
                 const char* extraText5, uint32_t extraText5Length) {
  // The order of the two checks decides the code returned: when both texts are empty, the caller
  // gets the one for the command line.
  if (is_empty(commandLine, commandLineLength)) return TALVANE_ADMIN_E_NO_COMMAND_LINE;
  // An update has to name its task, so an empty name is answered locally with the code for a task
  // that is not registered.
  if (is_empty(taskName, taskNameLength)) return TALVANE_ADMIN_E_TASK_NOT_REGISTERED;
  const Texts texts{
      taskName,
      taskNameLength,
      commandLine,
      commandLineLength,
      {extraText1, extraText2, extraText3, extraText4, extraText5},
      {extraText1Length, extraText2Length, extraText3Length, extraText4Length, extraText5Length}};
  return definition_call(server, kProcUpdateTask, option, shortOption, texts);
}

extern "C" int32_t TALVANE_ADMIN_CALL
AddRemoteTaskToList(const char* server, int32_t, int32_t option, int16_t shortOption,
                    int32_t insertPosition, const char* taskName, uint32_t taskNameLength,
                    const char* commandLine, uint32_t commandLineLength, const char* extraText1,
                    uint32_t extraText1Length, const char* extraText2, uint32_t extraText2Length,
                    const char* extraText3, uint32_t extraText3Length, const char* extraText4,
                    uint32_t extraText4Length, const char* extraText5, uint32_t extraText5Length) {
  if (is_empty(commandLine, commandLineLength)) return TALVANE_ADMIN_E_NO_COMMAND_LINE;
  // Any position but -1 is refused, 0 included. This comes after the command line check, so a call
  // wrong in both respects reports the missing command line.
  if (insertPosition != kNoInsertPosition) return TALVANE_ADMIN_E_INSERT_POSITION;
  const Texts texts{
      taskName,
      taskNameLength,
      commandLine,
      commandLineLength,
      {extraText1, extraText2, extraText3, extraText4, extraText5},
      {extraText1Length, extraText2Length, extraText3Length, extraText4Length, extraText5Length}};
  // Adding cannot go through definition_call, because its request is a different record with the
  // insert position as an extra member.
  return run_frame(server, frame_of(kProcAddTask), [&](const CallContext& c) {
    TaskInsertRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.shortOption = shortOption;
    // The check above leaves -1 as the only possible value, so the constant equals the caller's
    // argument.
    request.insertPosition = kNoInsertPosition;
    request.definition = definition_of(texts);
    return call_for_status<xdr_TaskInsertRequest>(kProcAddTask, &request);
  });
}

extern "C" int32_t TALVANE_ADMIN_CALL RemoveRemoteTask(const char* server, int32_t, int32_t option,
                                                       const char* taskName,
                                                       uint32_t taskNameLength) {
  // The name is all that identifies the task to remove, so an empty one ends the call before a
  // frame is run.
  if (is_empty(taskName, taskNameLength)) return TALVANE_ADMIN_E_TASK_NOT_REGISTERED;
  return run_frame(server, frame_of(kProcRemoveTask), [&](const CallContext& c) {
    TaskRemoveRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.taskName = request_text(taskName);
    request.taskNameLength = taskNameLength;
    return call_for_status<xdr_TaskRemoveRequest>(kProcRemoveTask, &request);
  });
}
