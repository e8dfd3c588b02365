// libFuzzer target: converts arbitrary bytes in-process and checks what a
// real fault would break. Every input line gives exactly one output line,
// which is either the input line unchanged or a new-format line with 6 or
// 7 fields after its leading colon and 8-digit type and extended words; and
// converting the output again changes nothing, since new-format lines pass
// through. (A literal CR in the text, written out as it is, reads back as
// a CR to drop, so the second pass is only compared for text without one.)
// The output and the messages must not depend on how the input arrives:
// reads cut at 1 byte, at odd sizes taken from the input and in whole
// blocks give the same. And every old cheat line gives the same record
// through the one-mask split of the usual line as through the general one.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cheat_line.h"
#include "test_support.h"
#include "line_loop.h"

namespace {

using upcheat::FakeSink;
using upcheat::FakeSource;

struct Converted {
  std::string output;
  std::string errors;
  bool operator==(const Converted& other) const {
    return output == other.output && errors == other.errors;
  }
};

// Reads come `piece` bytes at a time at most, into a reader that asks for
// `block` bytes at a time.
Converted Convert(const std::string& bytes, size_t piece = 4093, size_t block = 8192) {
  FakeSource source(bytes, piece);
  upcheat::TextReader reader(source, block);
  FakeSink output_sink, error_sink;
  upcheat::TextWriter output(output_sink, 4096);
  upcheat::TextWriter errors(error_sink, 0);
  if (upcheat::ConvertLines(reader, output, errors) != upcheat::LoopResult::kDone)
    abort();
  if (!output.Flush()) abort();
  return {output_sink.text(), error_sink.text()};
}

void CheckSameWhateverTheReads(const std::string& input, const Converted& usual) {
  size_t odd = 2 * (input.size() % 61) + 1;
  size_t odd_block = 16 + (input.empty() ? 0 : static_cast<unsigned char>(input[0]));
  if (!(Convert(input, 1) == usual)) abort();
  if (!(Convert(input, odd, odd_block) == usual)) abort();
  if (!(Convert(input, size_t{1} << 20, 256 * 1024) == usual)) abort();
}

bool SameRecord(const upcheat::CheatRecord& a, std::string_view a_address,
                const upcheat::CheatRecord& b, std::string_view b_address) {
  return a.name == b.name && a.cpu == b.cpu && a.data == b.data &&
         a.extended == b.extended && a.type == b.type && a.description == b.description &&
         a.comment == b.comment && a_address == b_address;
}

// Lines as the reader delivers them, padded, each parsed both ways with the
// numbers the line before left (its texts lie in a buffer since reused).
void CheckBothSplitsAgree(const std::string& input) {
  FakeSource source(input);
  upcheat::TextReader reader(source, 8192);
  upcheat::CheatRecord carried;
  std::string_view line;
  while (reader.ReadLine(line)) {
    carried.name = carried.description = carried.comment = std::string_view();
    upcheat::CheatRecord usual = carried, general = carried;
    std::string_view usual_address, general_address;
    bool parsed = upcheat::ParseCheatLine(line, usual, usual_address);
    if (parsed != upcheat::ParseAnyCheatLine(line, general, general_address)) abort();
    if (!SameRecord(usual, usual_address, general, general_address)) abort();
    carried = usual;
  }
}

// The reading rules, written out byte by byte, independent of the reader.
std::vector<std::string> InputLines(const std::string& raw) {
  std::string text;
  for (size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
    if (raw[i] == '\r') {
      if (++i == raw.size() || raw[i] == '\x1a') break;
    }
    text += raw[i];
  }
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < text.size();) {
    size_t lf = text.find('\n', begin);
    size_t end = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(begin, end - begin));
    begin = end;
  }
  return lines;
}

std::string Written(const std::string& line) {
  std::string out;
  for (char c : line) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

bool IsHexWord(const std::string& field, size_t min_digits, size_t max_digits) {
  if (field.size() < min_digits || field.size() > max_digits) return false;
  for (char c : field)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// ":name:TTTTTTTT:address:DD:EEEEEEEE:description[:comment]" and CR LF.
bool IsNewFormatLine(const std::string& line) {
  if (line.size() < 3 || line[0] != ':' || line.compare(line.size() - 2, 2, "\r\n") != 0)
    return false;
  std::vector<std::string> fields;
  std::string body = line.substr(1, line.size() - 3);
  for (size_t begin = 0;;) {
    size_t colon = body.find(':', begin);
    fields.push_back(body.substr(begin, colon - begin));
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  if (fields.size() != 6 && fields.size() != 7) return false;
  if (fields.size() == 7 && fields[6].empty()) return false;
  return !fields[0].empty() && IsHexWord(fields[1], 8, 8) && !fields[2].empty() &&
         IsHexWord(fields[3], 2, 8) && IsHexWord(fields[4], 8, 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  Converted usual = Convert(input);
  CheckSameWhateverTheReads(input, usual);
  CheckBothSplitsAgree(input);
  const std::string& output = usual.output;
  size_t at = 0;
  bool has_cr = false;
  for (const std::string& line : InputLines(input)) {
    has_cr = has_cr || line.find('\r') != std::string::npos;
    std::string same = Written(line);
    if (output.compare(at, same.size(), same) == 0) {
      at += same.size();
      continue;
    }
    size_t lf = output.find('\n', at);
    if (lf == std::string::npos) abort();  // a line went missing
    std::string converted = output.substr(at, lf + 1 - at);
    if (!IsNewFormatLine(converted)) abort();
    at = lf + 1;
  }
  if (at != output.size()) abort();  // more output lines than input lines
  if (!has_cr && Convert(output).output != output) abort();
  return 0;
}
