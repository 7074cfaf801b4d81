#pragma once
// The text table: every display text of the program, by key, from "scripts\text_keys.txt".
#include <cstddef>

struct strtext {
    char* klucz;      // the key, with its leading ">"
    char* zawartosc;  // the display text
    strtext* prev;
    strtext* next;
};

class ETextMgr {
public:
    ETextMgr();
    virtual ~ETextMgr();

    // Loads the table from a file (the constructor loads "scripts\text_keys.txt"); frees what was there.
    void Load(const char* fileName);
    void Free();
    // The text of a key, ASCII case ignored; "*Brak labelki %s*" for a missing key.
    const char* GetText(const char* key);
    // Exact, case-sensitive lookup of a whole key.
    strtext* FindKey(const char* key) const;
    // Replaces the key references of a line in place; `lineSize` bounds the result.
    void ExpandKeys(char* line, size_t lineSize) const;

private:
    strtext* m_pHead = nullptr;
    char m_missing[256] = {};
};

extern ETextMgr TextMgr;
