// The caption assembler: caption scripts written as text, one instruction a
// line, assembled into "UGIE" blobs, and the ".UGG" caption files that hold
// them.
//
//   type int|float|truth|text   the result type (default int)
//   push 12 | push -3 | push 1.5  a number (an int, or a float's bits)
//   push id 1024                the value of an id (listed in the blob)
//   push top                    a copy of the top
//   push "text"                 a text put in the heap
//   arg 5 | arg id 1028 | arg top   the same onto the argument stack
//   call 0-7                    a built-in
//   ftoi ftos itof itos btos iadd fadd join isub fsub rep rep2 imul fmul
//   idiv fdiv ieq feq seq beq ine fne sne bne ilt flt slt ile fle sle igt fgt
//   sgt ige fge sge and or not ineg fneg swap drop
//   word 123                    a raw code word
// '#' starts a comment.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

using Bytes = std::vector<uint8_t>;

// The blob, or empty with a message in error.
Bytes ugi_assemble(const std::string& source, std::string* error = nullptr);

struct UggEntry {
    int text = -1;            // the format's game text, -1 none
    std::vector<Bytes> blobs; // one per conversion
};
struct UggCaption {
    UggEntry title;
    UggEntry lines[6];
    Bytes condition; // empty: always
    int priority = 0;
};
// The caption file, unpacked.
Bytes make_ugg(const std::vector<UggCaption>& captions);

} // namespace mkdata
