// Task control: stop the external tasks, ask the programs to unmap, stop a
// subsystem, start and stop a task by name. All run with the 3600-second
// timeout of the procedure table and answer with the bare status.
#include "core/call.h"
#include "protocol/common_records.h"
#include "protocol/tasks_records.h"
#include "talvane_admin.h"

namespace {

using namespace talvane;

// Shared body of the three exports that act on a name. The procedure is used twice, to choose the
// frame and to make the call, so both uses have to keep the same value.
int32_t named_call(const char* server, Procedure procedure, int32_t option, int16_t shortOption,
                   const char* name, uint32_t nameLength) {
  return run_frame(server, frame_of(procedure), [&](const CallContext& c) {
    // The empty braces give the members a defined start, so one added to the record later does not
    // go out with a stray value.
    NamedActionRequest request{};
    request.credentials = c.caller();
    request.option = option;
    request.shortOption = shortOption;
    request.name = request_text(name);
    // The length goes out as the caller gave it; it is neither measured from the name nor compared
    // with it here.
    request.nameLength = nameLength;
    return call_for_status<xdr_NamedActionRequest>(procedure, &request);
  });
}

}  // namespace

// No name is involved, so value_export carries the single option and no request is built here.
extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteExternalTasks(const char* server, int32_t,
                                                              int32_t option) {
  return value_export(server, kProcStopExternalTasks, option);
}

extern "C" int32_t TALVANE_ADMIN_CALL RequestRemotePrograms2Unmap(const char* server, int32_t,
                                                                  int32_t option) {
  return value_export(server, kProcProgramsUnmap, option);
}

// The subsystem name travels in the same fields as a task name does for the two exports below; the
// procedure number alone tells the server what the name refers to.
extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteSubSystem(const char* server, int32_t,
                                                          int32_t option, int16_t shortOption,
                                                          const char* subsystemName,
                                                          uint32_t subsystemNameLength) {
  return named_call(server, kProcStopSubSystem, option, shortOption, subsystemName,
                    subsystemNameLength);
}

extern "C" int32_t TALVANE_ADMIN_CALL StartRemoteTaskByName(const char* server, int32_t,
                                                            int32_t option, int16_t shortOption,
                                                            const char* taskName,
                                                            uint32_t taskNameLength) {
  return named_call(server, kProcStartTaskByName, option, shortOption, taskName, taskNameLength);
}

extern "C" int32_t TALVANE_ADMIN_CALL StopRemoteTaskByName(const char* server, int32_t,
                                                           int32_t option, int16_t shortOption,
                                                           const char* taskName,
                                                           uint32_t taskNameLength) {
  return named_call(server, kProcStopTaskByName, option, shortOption, taskName, taskNameLength);
}
