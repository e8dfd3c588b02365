// Translation of old cheat type numbers into new type words.
//
// Two tables in cheat_type.cc run in parallel, the old type numbers and
// their new type words. ConvertCheatType rewrites the record's type (with
// the 500 offset and the processor number in the top byte) and adjusts
// data and extended for the types that need it. A type that is not in the
// table makes the line a comment cheat and is reported on the error
// stream; the conversion goes on.

#ifndef UPCHEAT_CHEAT_TYPE_H_
#define UPCHEAT_CHEAT_TYPE_H_

#include <cstdint>
#include <string_view>

#include "cheat_line.h"
#include "text_stream.h"

namespace upcheat {

const uint32_t kCommentCheatType = 0x60000000;

// Returns the index of `value` in the table of old type numbers, or -1 when
// it is not there (the end mark -1 is never found).
int FindTypeInTable(int32_t value);

// `lineCopy` is the input line as read, shown in the error message; each
// message goes to `errorStream` whole (TextWriter::WriteReport).
void ConvertCheatType(CheatRecord& cheat, std::string_view lineCopy,
                      TextWriter& errorStream);

}  // namespace upcheat

#endif  // UPCHEAT_CHEAT_TYPE_H_
