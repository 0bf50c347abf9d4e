/*
 * Converts the task and subsystem requests and their list reply between memory and XDR form. The
 * requests that carry texts send all lengths first, then the credential body and options, and the
 * text bytes last, so decoding depends on lengths stored earlier in the same pass. The task
 * definition's seven texts are walked through one shared table, which keeps lengths and bytes in
 * step. Exported routines run the file-local ones through released_on_failure.
 */
#include "protocol/tasks_records.h"

namespace talvane {

using oncrpc::kXdrDecode;
using oncrpc::kXdrEncode;
using oncrpc::kXdrFree;

namespace {

// The seven texts of a definition in their wire order.
struct DefinitionTexts {
  TaskText* text[7];
};

// The table points into the definition itself, so decoding through it fills the record. Its order
// is the wire order of both passes below; a change here moves lengths and bytes together.
DefinitionTexts texts_of(TaskDefinition* d) {
  return {{&d->taskName, &d->commandLine, &d->extraText1, &d->extraText2, &d->extraText3,
           &d->extraText4, &d->extraText5}};
}

int definition_lengths(XdrStream* xs, TaskDefinition* d) {
  // The loop's range reference keeps the temporary table alive until the loop ends.
  for (TaskText* t : texts_of(d).text) {
    if (!oncrpc::xdr_uint32(xs, &t->length)) return 0;
  }
  return 1;
}

// Must run after definition_lengths on the same record, since each text is converted with the
// length stored there.
int definition_texts(XdrStream* xs, TaskDefinition* d) {
  for (TaskText* t : texts_of(d).text) {
    if (!xdr_argument_text(xs, &t->bytes, &t->length)) return 0;
  }
  return 1;
}

// The credentials are split into lengths and body because nameLength goes between the two.
int named_action_request(XdrStream* xs, NamedActionRequest* r) {
  return xdr_credential_lengths(xs, &r->credentials) && oncrpc::xdr_uint32(xs, &r->nameLength) &&
         xdr_credential_body(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->option) &&
         oncrpc::xdr_int16(xs, &r->shortOption) && xdr_argument_text(xs, &r->name, &r->nameLength);
}

// No text of its own follows, so the credentials go as one block. The 16-bit shortOption still
// takes a full 4-byte unit.
int task_list_request(XdrStream* xs, TaskListRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->option) &&
         oncrpc::xdr_int16(xs, &r->shortOption) && xdr_optional_int(xs, &r->bufferSize);
}

int subsystem_list_request(XdrStream* xs, SubsystemListRequest* r) {
  return xdr_CallerCredentials(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->option) &&
         xdr_optional_int(xs, &r->bufferSize);
}

int list_reply(XdrStream* xs, ListReply* r) {
  switch (xs->op) {
    case kXdrEncode: {
      // The size leads because it bounds the bytes.
      uint32_t bound = r->dataSize != nullptr ? static_cast<uint32_t>(*r->dataSize) : 0;
      // Fails before anything is written: 10 bytes under a size of 8 are refused, and without a
      // size only empty data passes.
      if (r->dataLength > bound) return 0;
      return xdr_optional_int(xs, &r->dataSize) && oncrpc::xdr_int32(xs, &r->status) &&
             oncrpc::xdr_counted_bytes(xs, &r->data, &r->dataLength, bound);
    }
    // The size must be decoded before xdr_reply_text reads its pointer. dataLength receives the
    // number of bytes decoded.
    case kXdrDecode:
      return xdr_optional_int(xs, &r->dataSize) && oncrpc::xdr_int32(xs, &r->status) &&
             xdr_reply_text(xs, &r->data, r->dataSize, r->dataDecoding, &r->dataLength,
                            LengthOverRoom::kBytesDecide);
    case kXdrFree:
      // The bytes were preset; only the size was allocated.
      return xdr_optional_int(xs, &r->dataSize);
  }
  // Reached only when op is none of the three directions.
  return 0;
}

int task_definition_request(XdrStream* xs, TaskDefinitionRequest* r) {
  return xdr_credential_lengths(xs, &r->credentials) && definition_lengths(xs, &r->definition) &&
         xdr_credential_body(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->option) &&
         oncrpc::xdr_int16(xs, &r->shortOption) && definition_texts(xs, &r->definition);
}

// Matches the definition request except for insertPosition, which goes between shortOption and the
// texts.
int task_insert_request(XdrStream* xs, TaskInsertRequest* r) {
  return xdr_credential_lengths(xs, &r->credentials) && definition_lengths(xs, &r->definition) &&
         xdr_credential_body(xs, &r->credentials) && oncrpc::xdr_int32(xs, &r->option) &&
         oncrpc::xdr_int16(xs, &r->shortOption) && oncrpc::xdr_int32(xs, &r->insertPosition) &&
         definition_texts(xs, &r->definition);
}

// Identifies the task by name alone and, unlike the insert request, has no shortOption.
int task_remove_request(XdrStream* xs, TaskRemoveRequest* r) {
  return xdr_credential_lengths(xs, &r->credentials) &&
         oncrpc::xdr_uint32(xs, &r->taskNameLength) && xdr_credential_body(xs, &r->credentials) &&
         oncrpc::xdr_int32(xs, &r->option) &&
         xdr_argument_text(xs, &r->taskName, &r->taskNameLength);
}

}  // namespace

int xdr_NamedActionRequest(XdrStream* xs, NamedActionRequest* r) {
  return released_on_failure(xs, named_action_request, r);
}
int xdr_TaskListRequest(XdrStream* xs, TaskListRequest* r) {
  return released_on_failure(xs, task_list_request, r);
}
int xdr_SubsystemListRequest(XdrStream* xs, SubsystemListRequest* r) {
  return released_on_failure(xs, subsystem_list_request, r);
}
int xdr_ListReply(XdrStream* xs, ListReply* r) { return released_on_failure(xs, list_reply, r); }
int xdr_TaskDefinitionRequest(XdrStream* xs, TaskDefinitionRequest* r) {
  return released_on_failure(xs, task_definition_request, r);
}
int xdr_TaskInsertRequest(XdrStream* xs, TaskInsertRequest* r) {
  return released_on_failure(xs, task_insert_request, r);
}
int xdr_TaskRemoveRequest(XdrStream* xs, TaskRemoveRequest* r) {
  return released_on_failure(xs, task_remove_request, r);
}

}  // namespace talvane
