/*
 * Holds display texts in a linked list of key and text pairs, each kept as heap copies the list
 * owns. A load empties the list, reads a script line by line and puts each accepted entry at the
 * head, so a search meets the newest entry first. One lookup ignores case and fetches a text for
 * display; the other is exact and serves the expansion of references inside a line. Pointers to
 * stored texts and entries last until the next load or free.
 */
#include "core/TextMgr.h"

#include <cstdio>
#include <cstring>

#include "core/Debug.h"
#include "core/Helpers.h"
#include "platform/win32/Win32Files.h"

namespace {

const char kTextFile[] = "scripts\\text_keys.txt";
const int kMaxLine = 512;
const size_t kMaxKey = 255;
const size_t kMaxLookupWord = 127;
const size_t kWorkBuffer = 4096;

char* CopyText(const char* text, const char* debugName) {
    const size_t n = std::strlen(text);
    char* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    Debug.AddAllocation(debugName);
    return copy;
}

}

ETextMgr::ETextMgr() { Load(kTextFile); }

ETextMgr::~ETextMgr() { Free(); }

void ETextMgr::Free() {
    while (m_pHead) {
        strtext* next = m_pHead->next;
        delete[] m_pHead->klucz;
        Debug.RemoveAllocation("text->klucz");
        delete[] m_pHead->zawartosc;
        Debug.RemoveAllocation("text->zawartosc");
        delete m_pHead;
        Debug.RemoveAllocation("strtext");
        // The head ends up null, so Free can run again, as it does for Load and later the
        // destructor.
        m_pHead = next;
    }
}

void ETextMgr::Load(const char* fileName) {
    Free();
    FILE* f = FileOpen(fileName, "rt");
    // The old table is already freed, so a file that cannot be opened leaves an empty one.
    if (!f) return;
    char line[kMaxLine + 1];
    while (!std::feof(f)) {
        ReadLine(f, line, kMaxLine);
        if (line[0] != '>') continue;
        char key[kMaxKey + 1];
        size_t n = 0;
        while (line[n] != '\0' && line[n] != ' ' && line[n] != '\t' && n < kMaxKey) {
            key[n] = line[n];
            ++n;
        }
        key[n] = '\0';
        char text[kMaxLine + 1];
        BoundedCopy(text, sizeof text, GetRestOfLine(line));
        const char* value = text[0] == '=' ? text + 1 : text;
        for (char* p = text; *p; ++p)
            if (static_cast<unsigned char>(*p) == 0x92) *p = '\'';

        for (strtext* e = m_pHead; e; e = e->next)
            if (StrCmpNoCase(e->klucz, key) == 0) {
                char message[300];
                std::snprintf(message, sizeof message, "Duplicate label %s", key);
                AppendLogLine(message, "!labels.txt");
            }

        // A duplicate is logged but still added in front, so GetText returns the later text.
        strtext* entry = new strtext{};
        Debug.AddAllocation("strtext");
        entry->klucz = CopyText(key, "text->klucz");
        entry->zawartosc = CopyText(value, "text->zawartosc");
        entry->next = m_pHead;
        if (m_pHead) m_pHead->prev = entry;
        m_pHead = entry;
    }
    std::fclose(f);
}

const char* ETextMgr::GetText(const char* key) {
    if (key)
        for (strtext* e = m_pHead; e; e = e->next)
            if (StrCmpNoCase(e->klucz, key) == 0) return e->zawartosc;
    // Each miss rewrites the same member buffer, so an earlier miss's result changes with it.
    std::snprintf(m_missing, sizeof m_missing, "*Brak labelki %s*", key ? key : "");
    return m_missing;
}

strtext* ETextMgr::FindKey(const char* key) const {
    if (!key) return nullptr;
    for (strtext* e = m_pHead; e; e = e->next)
        if (std::strcmp(e->klucz, key) == 0) return e;
    return nullptr;
}

void ETextMgr::ExpandKeys(char* line, size_t lineSize) const {
    if (!line || lineSize == 0 || !m_pHead) return;
    char out[kWorkBuffer];
    size_t o = 0;
    const char* p = line;
    while (*p != '\0' && o < sizeof out - 1) {
        if (*p != '>') {
            out[o++] = *p++;
            continue;
        }
        char word[kMaxLookupWord + 1];
        size_t n = 0;
        // The word runs to a blank, so ">ok," is looked up with its comma.
        while (p[n] != '\0' && p[n] != ' ' && p[n] != '\t' && n < kMaxLookupWord) {
            word[n] = p[n];
            ++n;
        }
        word[n] = '\0';
        if (const strtext* e = FindKey(word)) {
            for (const char* t = e->zawartosc; *t != '\0' && o < sizeof out - 1; ++t) out[o++] = *t;
            // The inserted text is not scanned again, so references inside it stay as written.
            p += n;
        } else {
            out[o++] = *p++;
        }
    }
    out[o] = '\0';
    BoundedCopy(line, lineSize, out);
}
