// Records of task control (procedures 8, 9, 10, 13, 14), the task and
// subsystem lists (11, 12) and task definitions (21 to 24). Procedures 8
// and 9 send ValueRequest and every procedure here but 11 and 12 answers
// with StatusReply (common_records.h).
#pragma once

#include <cstdint>

#include "protocol/record_items.h"

namespace talvane {

// Procedures 10, 13 and 14: act on one subsystem or task named by the
// caller. The name is borrowed; its count includes the NUL when the caller
// sends one.
struct NamedActionRequest {
  CallerCredentials credentials;
  int32_t option;
  int16_t shortOption;
  char* name;
  uint32_t nameLength;
};

// Procedure 11. bufferSize is the caller's own size integer, borrowed:
// its value is the room in the caller's list buffer; absent when null.
struct TaskListRequest {
  CallerCredentials credentials;
  int32_t option;
  int16_t shortOption;
  int32_t* bufferSize;
};

// Procedure 12: TaskListRequest without shortOption.
struct SubsystemListRequest {
  CallerCredentials credentials;
  int32_t option;
  int32_t* bufferSize;
};

// Reply of procedures 11 and 12. On the wire: dataSize, status, then the
// list as counted bytes bounded by dataSize (the count word is dropped).
struct ListReply {
  int32_t status;
  char* data;           // memory of the call's own (preset or taken); never owned
  int32_t* dataSize;    // allocated by decoding, released with the reply
  uint32_t dataLength;  // the list's own count: encode: bytes of `data` to send, at most
                        // *dataSize; decode: the bytes decoded
  // Not on the wire: the most bytes the list may take, and where a list
  // wanted without a preset buffer goes.
  const ReplyDecoding* dataDecoding = nullptr;
};

// One text of a definition: the bytes, borrowed, and their count (NUL
// included).
struct TaskText {
  char* bytes;
  uint32_t length;
};

// A task as the server knows it: seven texts in this order.
struct TaskDefinition {
  TaskText taskName;
  TaskText commandLine;
  TaskText extraText1;
  TaskText extraText2;
  TaskText extraText3;
  TaskText extraText4;
  TaskText extraText5;
};

// Procedures 21 and 24.
struct TaskDefinitionRequest {
  CallerCredentials credentials;
  int32_t option;
  int16_t shortOption;
  TaskDefinition definition;
};

// Procedure 22: the definition with the place in the registered list.
struct TaskInsertRequest {
  CallerCredentials credentials;
  int32_t option;
  int16_t shortOption;
  int32_t insertPosition;  // -1: no given place
  TaskDefinition definition;
};

// Procedure 23.
struct TaskRemoveRequest {
  CallerCredentials credentials;
  int32_t option;
  char* taskName;
  uint32_t taskNameLength;
};

// The texts of these argument records are xdr_argument_text (record_items.h).
int xdr_NamedActionRequest(XdrStream* xs, NamedActionRequest* r);
int xdr_TaskListRequest(XdrStream* xs, TaskListRequest* r);
int xdr_SubsystemListRequest(XdrStream* xs, SubsystemListRequest* r);
// Decode writes at most its decoding's room of bytes at `data` (none without a bound);
// a list longer than the room fails with kNoteRoomExceeded. Every record
// routine here releases what a failed decode had allocated.
int xdr_ListReply(XdrStream* xs, ListReply* r);
int xdr_TaskDefinitionRequest(XdrStream* xs, TaskDefinitionRequest* r);
int xdr_TaskInsertRequest(XdrStream* xs, TaskInsertRequest* r);
int xdr_TaskRemoveRequest(XdrStream* xs, TaskRemoveRequest* r);

}  // namespace talvane
