#pragma once
// The keyword tables of the parameter blocks: each entry names a world-file keyword, which word of
// the line it reads (0 = the rest of the line) and the field of the block it fills.
#include <cstddef>
#include <cstdint>

enum EParamKind {
    PK_FLOAT,
    PK_DOUBLE,
    PK_INT,
    PK_INT_FROM_FLOAT,  // the word read as a decimal number, truncated towards zero
    PK_FLAG8,           // byte flag: 1 for any non-zero integer
    PK_FLAG8_EXACT1,    // byte flag: 1 only for the integer 1
    PK_FLAG32,          // int32 flag
    PK_TEXT,            // bounded copy (bound, label)
    PK_INDEXED_INT,     // word 1 = index below count, word 2 = value
    PK_INDEXED_TEXT,    // word 1 = index below count, word 2 = text; elements of `stride` bytes
    PK_INDEXED_NAME,    // as PK_INDEXED_TEXT, cut to fit instead of the bounded copy
    PK_NAME_REST,       // the rest of the line cut to fit, without the bounded copy
};

struct strParamKeyword {
    const char* szKeyword;
    int iWord;
    EParamKind eKind;
    size_t iOffset;
    size_t iBound;        // text: the bounded copy's bound (the text must be shorter)
    size_t iCount;        // indexed: number of elements
    size_t iStride;       // indexed and names: bytes per element
    const char* szLabel;  // text: the bounded copy's label
};

// Applies every entry whose keyword is the line's first word to the block at `block`; true when at
// least one entry matched.
bool ApplyParamKeywords(const strParamKeyword* table, size_t count, void* block, const char* line);
// Applies one entry, whose keyword the line's first word is, to the block.
void ApplyParamEntry(const strParamKeyword& entry, char* block, const char* line);

#define PK_ELEMENT_SIZE(T, field) sizeof(((T*)nullptr)->field[0])
#define PK_ELEMENT_COUNT(T, field) (sizeof(((T*)nullptr)->field) / PK_ELEMENT_SIZE(T, field))

// A number or flag field, or element i of a number array.
#define PK_FIELD(T, kw, word, kind, field) \
    { kw, word, kind, offsetof(T, field), 0, 0, 0, nullptr }
#define PK_ELEM(T, kw, word, kind, field, i) \
    { kw, word, kind, offsetof(T, field) + (i)*PK_ELEMENT_SIZE(T, field), 0, 0, 0, nullptr }
// A text field through the bounded copy.
#define PK_TEXTF(T, kw, word, field, bound, label) \
    { kw, word, PK_TEXT, offsetof(T, field), bound, 0, 0, label }
// An index-addressed array: word 1 the index, word 2 the value.
#define PK_INDEXED(T, kw, kind, field, bound, label) \
    { kw, 1, kind, offsetof(T, field), bound, PK_ELEMENT_COUNT(T, field), PK_ELEMENT_SIZE(T, field), label }
