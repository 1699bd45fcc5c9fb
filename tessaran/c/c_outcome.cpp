// Outcomes in C form: filled from the C++ API's, their texts read through accessors, released
// by their own functions.

#include <memory>
#include <string>
#include <utility>

#include "tessaran/c/internal/c_support.h"

namespace Tessaran::c_internal {
namespace {

// The cast is unchecked, so texts_ has to be null or a pointer stored by Deliver or Complete.
OutcomeTexts* TextsOf(const tessaran_outcome& outcome) {
  return static_cast<OutcomeTexts*>(outcome.texts_);
}

// Releases the texts of an outcome the caller owns.
void Release(tessaran_outcome& outcome) {
  std::unique_ptr<OutcomeTexts> owned(TextsOf(outcome));
  // Cleared so that a second Release finds null; the old texts go when `owned` leaves scope.
  outcome.texts_ = nullptr;
}

// `texts` on the heap, as the caller's outcome holds them.
void* Own(OutcomeTexts texts) {
  texts.libraryOwned = false;
  return std::make_unique<OutcomeTexts>(std::move(texts)).release();
}

tessaran_outcome Empty() {
  tessaran_outcome out = TESSARAN_OUTCOME_INIT;
  return out;
}

}  // namespace

tessaran_outcome ToC(const Outcome& from, OutcomeTexts& texts) {
  tessaran_outcome out = Empty();
  out.accepted = from.accepted ? 1 : 0;
  out.status = StatusOf(from.error);
  out.writes = from.writes;
  // There is no unit conversion, so `elapsed` has to count microseconds already.
  out.elapsed_us = from.elapsed.count();
  // The order must follow the TESSARAN_TEXT_ constants, because tessaran_outcome_text uses `which`
  // as an index into this list. Deliver or Complete attaches the texts to the outcome later.
  texts.texts = {from.frame,   from.commandComment, from.reply,
                 from.comment, from.decision,       from.unended};
  return out;
}

tessaran_outcome ToC(const Result<ChannelStatus>& from, OutcomeTexts& texts) {
  tessaran_outcome out = ToC(from.outcome, texts);
  if (from.value) {
    out.value_kind = TESSARAN_VALUE_CHANNEL_STATUS;
    out.channel_status = {from.value->level, from.value->lightMode, from.value->on ? 1 : 0};
  }
  return out;
}

tessaran_outcome ToC(const Result<OverCurrent>& from, OutcomeTexts& texts) {
  // The enumerator's number goes to C callers through a plain cast, so a renumbered Abnormal or
  // Unknown must stop the build.
  static_assert(static_cast<int>(OverCurrent::Abnormal) == TESSARAN_OVER_CURRENT_ABNORMAL &&
                static_cast<int>(OverCurrent::Unknown) == TESSARAN_OVER_CURRENT_UNKNOWN);
  tessaran_outcome out = ToC(from.outcome, texts);
  if (from.value) {
    out.value_kind = TESSARAN_VALUE_OVER_CURRENT;
    out.value = static_cast<int32_t>(*from.value);
  }
  return out;
}

// An int does not tell what was read, so the caller names it in `kind`, which is stored only with
// a value.
tessaran_outcome ToC(const Result<int>& from, OutcomeTexts& texts, int32_t kind) {
  tessaran_outcome out = ToC(from.outcome, texts);
  if (from.value) {
    out.value_kind = kind;
    out.value = *from.value;
  }
  return out;
}

// Run before an outcome is overwritten, since Release would delete texts that Complete only lent
// to a callback. Null passes because Deliver accepts it; callers that need an outcome test for
// null themselves.
tessaran_status CheckOutcome(const tessaran_outcome* outcome) {
  if (outcome != nullptr && !SizeFits(outcome->size, kOutcomeSizeV1)) return TESSARAN_E_BAD_SIZE;
  if (outcome != nullptr && outcome->texts_ != nullptr && TextsOf(*outcome)->libraryOwned) {
    return TESSARAN_E_NOT_OWNER;
  }
  return TESSARAN_OK;
}

tessaran_status Deliver(tessaran_outcome* to, tessaran_outcome from, OutcomeTexts texts) {
  if (to == nullptr) return from.status;
  // Allocated before the old texts are released, so a failed allocation leaves the caller's
  // outcome as it was. CopySized comes last because it overwrites texts_, which Release still
  // needs.
  from.texts_ = Own(std::move(texts));
  Release(*to);
  CopySized(*to, from);
  return from.status;
}

// `from` and its texts are lent to the callback for the length of the call. The mark makes
// CheckOutcome refuse to clear them; tessaran_outcome_copy gives the callback a set to keep.
void Complete(tessaran_completion done, void* user, tessaran_outcome from, OutcomeTexts& texts) {
  texts.libraryOwned = true;
  from.texts_ = &texts;
  done(user, &from);
}

}  // namespace Tessaran::c_internal

using namespace Tessaran::c_internal;

extern "C" {

// Reads nothing from the struct, so it suits fresh memory. On a filled outcome it would drop
// texts_ without deleting the texts; tessaran_outcome_clear does both.
TESSARAN_C_API tessaran_status tessaran_outcome_init(tessaran_outcome* outcome) {
  if (outcome == nullptr) return Fail(TESSARAN_E_NULL_ARGUMENT);
  *outcome = Empty();
  return TESSARAN_OK;
}

TESSARAN_C_API tessaran_status tessaran_outcome_clear(tessaran_outcome* outcome) {
  return Guarded([&]() -> tessaran_status {
    if (outcome == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (const tessaran_status checked = CheckOutcome(outcome); checked != TESSARAN_OK) {
      return checked;
    }
    Release(*outcome);
    tessaran_outcome empty = Empty();
    CopySized(*outcome, empty);
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_outcome_copy(tessaran_outcome* to,
                                                     const tessaran_outcome* from) {
  return Guarded([&]() -> tessaran_status {
    if (to == nullptr || from == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (!SizeFits(from->size, kOutcomeSizeV1)) return TESSARAN_E_BAD_SIZE;
    // Only `to` needs the ownership check, as `from` is just read. A lent outcome copied onto
    // itself still gives TESSARAN_E_NOT_OWNER, because this test comes first.
    if (const tessaran_status checked = CheckOutcome(to); checked != TESSARAN_OK) return checked;
    if (to == from) return TESSARAN_OK;
    tessaran_outcome copy = Empty();
    CopySized(copy, *from);  // `from` may be an older, shorter struct
    OutcomeTexts texts;
    if (const OutcomeTexts* source = TextsOf(*from)) texts.texts = source->texts;
    // Replaces the borrowed texts_ that came over with the struct. The returned status belongs to
    // the copied operation, so it is ignored: copying a failed outcome succeeds.
    Deliver(to, copy, std::move(texts));
    return TESSARAN_OK;
  });
}

TESSARAN_C_API tessaran_status tessaran_outcome_text(const tessaran_outcome* outcome, int32_t which,
                                                     const char** text, size_t* length) {
  return Guarded([&]() -> tessaran_status {
    if (outcome == nullptr || text == nullptr) return TESSARAN_E_NULL_ARGUMENT;
    if (!SizeFits(outcome->size, kOutcomeSizeV1)) return TESSARAN_E_BAD_SIZE;
    if (which < 0 || static_cast<std::size_t>(which) >= kTextKinds) {
      return Fail(TESSARAN_E_INVALID_ARGUMENT, "no such outcome text: " + std::to_string(which));
    }
    // Static, so that the pointer given for an outcome without texts outlives the call. Otherwise
    // *text points into the outcome's own texts and holds until those are released or replaced.
    static const std::string none;
    const OutcomeTexts* texts = TextsOf(*outcome);
    const std::string& chosen =
        texts == nullptr ? none : texts->texts[static_cast<std::size_t>(which)];
    *text = chosen.c_str();
    if (length != nullptr) *length = chosen.size();
    return TESSARAN_OK;
  });
}

}  // extern "C"
