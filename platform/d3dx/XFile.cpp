// ".x" files: one token stream for the text and the binary form, a tree of data objects built from it,
// and the mesh made of that tree; the writer emits the same objects in either form.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx/D3DXMath.h"
#include "platform/d3dx/D3DXMesh.h"
#include "platform/d3dx/D3DXSkin.h"
#include "platform/win32/Win32Files.h"

namespace {

// Binary token codes of the format.
enum : uint16_t {
    TOKEN_NAME = 1,
    TOKEN_STRING = 2,
    TOKEN_INTEGER = 3,
    TOKEN_GUID = 5,
    TOKEN_INTEGER_LIST = 6,
    TOKEN_FLOAT_LIST = 7,
    TOKEN_OBRACE = 10,
    TOKEN_CBRACE = 11,
    // Emitter::String writes this code, widened to four bytes, after a string's characters, and
    // TokeniseBinary skips those four bytes without looking at them. Met as a token of its own,
    // the code falls to the default case there and is ignored.
    TOKEN_SEMICOLON = 20,
    TOKEN_TEMPLATE = 31,
};

// Both headers are exactly HEADER_SIZE characters, which the Emitter copies without a terminator.
// ParseObjects looks at two fields of it: the first four bytes, and the four at offset 8 that tell
// text from binary.
const char* const HEADER_TEXT = "xof 0303txt 0032";
const char* const HEADER_BINARY = "xof 0303bin 0032";
const size_t HEADER_SIZE = 16;
// A file larger than this is not a mesh of ours; it is refused before anything is allocated for it.
const size_t MAX_FILE_BYTES = 256u << 20;

// Numbers come in runs (a binary list, or text numbers one after another) kept in one shared list, so
// a mesh of a million numbers makes a handful of tokens.
struct Token {
    enum Kind { Name, String, Numbers, OBrace, CBrace, Template } kind;
    std::string text;
    // Indices rather than pointers, because the shared list grows and moves its storage while
    // tokens are still being made.
    size_t first = 0, count = 0;  // Numbers: the run in the shared list
};

// Both tokenisers fill this and the Parser reads it. The numbers of one run lie side by side in
// `numbers`, so a token needs a start and a length and no copy of its values.
struct TokenList {
    std::vector<Token> tokens;
    std::vector<double> numbers;

    // Any token added here also ends the current run of numbers: the next Number finds a last
    // token of another kind and starts a new run.
    void Add(Token::Kind kind, std::string text = {}) { tokens.push_back({kind, std::move(text), 0, 0}); }
    // A number joins the run the last token holds, or starts one.
    void Number(double v) {
        // Separators make no token, so "3;1.0,2.0;" gives a single run of three numbers. A run
        // starts at the present end of `numbers`, which keeps it contiguous as long as values are
        // only appended.
        if (tokens.empty() || tokens.back().kind != Token::Numbers)
            tokens.push_back({Token::Numbers, {}, numbers.size(), 0});
        numbers.push_back(v);
        ++tokens.back().count;
    }
};

// A node of the parsed tree. It does not own its numbers, so the TokenList must outlive the tree
// and stay at the same address; copying a node copies its strings and children but still refers to
// the same list.
struct XObject {
    std::string type;
    std::string name;
    std::string reference;  // set for a reference "{ name }" to an object elsewhere
    // The object's numbers: [first, first + count) of the shared list, which also holds a joined copy
    // when the object's numbers come in several runs (between child objects).
    const std::vector<double>* numbers = nullptr;
    // With `count` 0 the object holds no numbers and `first` means nothing.
    size_t first = 0, count = 0;
    std::vector<std::string> strings;
    std::vector<XObject> children;
};

bool ReadWholeFile(const char* path, std::vector<unsigned char>* out) {
    return ReadFileBytes(path, out, MAX_FILE_BYTES);
}

// Whether the file holds exactly these bytes, read piece by piece into one small buffer: an unchanged
// file costs its reading and comparing, and no buffer of its size.
bool FileHolds(const char* path, const std::vector<unsigned char>& bytes) {
    // A file that cannot be opened counts as different, which sends the caller on to the full read
    // and its error handling.
    FILE* f = FileOpen(path, "rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    // Comparing sizes first means a file of another length is rejected without reading its
    // content. ftell gives -1 on failure, hence the sign test before the cast.
    bool same = size >= 0 && static_cast<size_t>(size) == bytes.size();
    unsigned char piece[32768];
    for (size_t at = 0; same && at < bytes.size();) {
        const size_t n = std::min(sizeof piece, bytes.size() - at);
        // A short read counts as a difference too, so a file that shrinks while it is read cannot
        // match.
        same = std::fread(piece, 1, n, f) == n && std::memcmp(piece, bytes.data() + at, n) == 0;
        at += n;
    }
    // The size was taken before reading; asking for one more byte catches a file that has grown
    // since.
    same = same && std::fgetc(f) == EOF;
    std::fclose(f);
    return same;
}

// Digits, '-' and '.' are allowed inside a name, but TokeniseText tests for a number first, so a
// name cannot begin with one of them: "Bone-1.L" is one name, while "1abc" becomes the number 1
// and the name "abc".
bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

// Turns the text form into tokens in one pass. The caller must have checked that the bytes hold at
// least the header. Every branch moves `p` forward or returns, which is what ends the loop.
bool TokeniseText(const std::vector<unsigned char>& bytes, TokenList* out) {
    const char* p = reinterpret_cast<const char*>(bytes.data()) + HEADER_SIZE;
    const char* end = reinterpret_cast<const char*>(bytes.data()) + bytes.size();
    // Mostly numbers of several characters each and a separator: a guess that spares most regrowth.
    out->numbers.reserve(bytes.size() / 6);
    while (p < end) {
        const char c = *p;
        // Commas and semicolons are dropped like blanks. The structure of the data comes from the
        // counts stored among the numbers, so the readers do not need the separators.
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';') {
            ++p;
        } else if (c == '#' || (c == '/' && p + 1 < end && p[1] == '/')) {
            while (p < end && *p != '\n') ++p;
        } else if (c == '{') {
            out->Add(Token::OBrace);
            ++p;
        } else if (c == '}') {
            out->Add(Token::CBrace);
            ++p;
        } else if (c == '<') {
            while (p < end && *p != '>') ++p;
            // The loop stops on the '>' of a bracketed identifier; this steps over it. Without a
            // '>' the rest of the file is skipped and `p` is already at the end.
            if (p < end) ++p;
        } else if (c == '"') {
            // Text strings escape a backslash or a quote with a backslash.
            std::string text;
            for (++p; p < end && *p != '"'; ++p) {
                // The backslash is dropped and the character after it taken as it is, so an
                // escaped quote does not end the string. This undoes the escaping in
                // Emitter::String.
                if (*p == '\\' && p + 1 < end) ++p;
                text += *p;
            }
            // The closing quote was not found before the end of the file.
            if (p >= end) return false;
            out->Add(Token::String, std::move(text));
            ++p;
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            char* after = nullptr;
            // strtod needs a terminated string and the file's bytes have no terminator, so the
            // number is converted from a short copy of at most 64 characters.
            char rest[65];
            const size_t n = static_cast<size_t>(std::min<ptrdiff_t>(end - p, 64));
            std::memcpy(rest, p, n);
            rest[n] = '\0';
            const double v = std::strtod(rest, &after);
            // Nothing was converted, as for a lone "-" or ".". Going on would leave `p` where it
            // is and loop forever.
            if (after == rest) return false;
            out->Number(v);
            p += after - rest;
        } else if (IsNameChar(c)) {
            const char* start = p;
            while (p < end && IsNameChar(*p)) ++p;
            std::string name(start, p);
            // The kind must be chosen before the name is moved into the token. In the text form a
            // template is known by this word alone; the binary form has a code for it.
            const Token::Kind kind = name == "template" ? Token::Template : Token::Name;
            out->Add(kind, std::move(name));
        } else {
            // Characters with no meaning here, such as the square brackets of a template body, are
            // stepped over one at a time.
            ++p;
        }
    }
    return true;
}

// A cursor over the binary form. Word, Dword, Text, List and Skip do no bounds check of their own:
// each call must follow a successful Left for the same number of bytes.
class ByteReader {
public:
    ByteReader(const std::vector<unsigned char>& bytes, size_t at) : m_Bytes(bytes), m_iAt(at) {}
    // Testing the position first keeps the subtraction from wrapping, and subtracting instead of
    // adding `n` to the position keeps a huge `n` from overflowing.
    bool Left(size_t n) const { return m_iAt <= m_Bytes.size() && m_Bytes.size() - m_iAt >= n; }
    bool AtEnd() const { return m_iAt >= m_Bytes.size(); }
    uint16_t Word() {
        uint16_t v = 0;
        // Copied byte by byte because the position need not be aligned: a name of odd length
        // shifts everything after it.
        std::memcpy(&v, &m_Bytes[m_iAt], 2);
        m_iAt += 2;
        return v;
    }
    uint32_t Dword() {
        uint32_t v = 0;
        std::memcpy(&v, &m_Bytes[m_iAt], 4);
        m_iAt += 4;
        return v;
    }
    std::string Text(size_t n) {
        std::string s(reinterpret_cast<const char*>(&m_Bytes[m_iAt]), n);
        m_iAt += n;
        return s;
    }
    // n little-endian words of four bytes each, as integers or floats, onto the list.
    void List(size_t n, bool floats, std::vector<double>* to) {
        const unsigned char* p = &m_Bytes[m_iAt];
        to->reserve(to->size() + n);
        if (floats) {
            for (size_t i = 0; i < n; ++i, p += 4) {
                float f;
                std::memcpy(&f, p, 4);
                // A double holds every float and every 32-bit integer exactly, so both kinds of
                // list can share one vector and be converted back without loss.
                to->push_back(f);
            }
        } else {
            for (size_t i = 0; i < n; ++i, p += 4) {
                uint32_t bits;
                std::memcpy(&bits, p, 4);
                to->push_back(bits);
            }
        }
        m_iAt += n * 4;
    }
    void Skip(size_t n) { m_iAt += n; }

private:
    // A reference, so the byte vector must outlive the reader and not change under it.
    const std::vector<unsigned char>& m_Bytes;
    size_t m_iAt;
};

// Turns the binary form into the same tokens as TokeniseText, so the Parser does not know which
// form it reads. Each payload is checked with Left before it is consumed, and a file cut off
// inside one fails.
bool TokeniseBinary(const std::vector<unsigned char>& bytes, TokenList* out) {
    ByteReader r(bytes, HEADER_SIZE);
    // Mostly list entries of four bytes each.
    out->numbers.reserve(bytes.size() / 4);
    while (!r.AtEnd()) {
        // A single byte left over at the end cannot be a code, and fails the file.
        if (!r.Left(2)) return false;
        const uint16_t code = r.Word();
        switch (code) {
        case TOKEN_NAME:
        case TOKEN_STRING: {
            if (!r.Left(4)) return false;
            const uint32_t n = r.Dword();
            if (!r.Left(n)) return false;
            out->Add(code == TOKEN_NAME ? Token::Name : Token::String, r.Text(n));
            // A string carries a four-byte separator after its characters, a name does not.
            // Leaving it unread would make its bytes the next token codes.
            if (code == TOKEN_STRING) {
                if (!r.Left(4)) return false;
                r.Skip(4);
            }
            break;
        }
        case TOKEN_INTEGER:
            if (!r.Left(4)) return false;
            out->Number(static_cast<double>(r.Dword()));
            break;
        case TOKEN_GUID:
            if (!r.Left(16)) return false;
            // Identifiers are dropped, as the text form drops those in angle brackets; objects are
            // recognised by their type names.
            r.Skip(16);
            break;
        case TOKEN_INTEGER_LIST:
        case TOKEN_FLOAT_LIST: {
            if (!r.Left(4)) return false;
            const uint32_t n = r.Dword();
            // The count is widened before the multiplication, so that with a 64-bit size_t a count
            // of 0x40000000 asks for 4 GB instead of wrapping to 0 and passing the test.
            if (!r.Left(static_cast<size_t>(n) * 4)) return false;
            // An empty list makes no token and does not break the run before it.
            if (n == 0) break;
            // The same joining rule as TokenList::Number, applied once for a whole list. The token
            // must be pushed before List appends, since its start is the size of `numbers` at this
            // moment.
            if (out->tokens.empty() || out->tokens.back().kind != Token::Numbers)
                out->tokens.push_back({Token::Numbers, {}, out->numbers.size(), 0});
            r.List(n, code == TOKEN_FLOAT_LIST, &out->numbers);
            out->tokens.back().count += n;
            break;
        }
        case TOKEN_OBRACE: out->Add(Token::OBrace); break;
        case TOKEN_CBRACE: out->Add(Token::CBrace); break;
        case TOKEN_TEMPLATE: out->Add(Token::Template); break;
        // Other codes are taken to have no payload and are skipped, among them the separators and
        // the type keywords inside templates.
        default: break;
        }
    }
    return true;
}

// A recursive descent over the tokens with one shared position, `m_iAt`. The tokens are only read,
// but JoinRuns can append to the numbers, so no pointer into their storage may be held while
// parsing goes on.
class Parser {
public:
    explicit Parser(TokenList* list) : m_Tokens(list->tokens), m_Numbers(list->numbers) {}

    bool ParseFile(std::vector<XObject>* objects) {
        while (m_iAt < m_Tokens.size()) {
            // The top level may hold templates and named objects and nothing else; a stray number,
            // string or brace fails the file. Objects parsed before a failure stay in the caller's
            // vector.
            if (m_Tokens[m_iAt].kind == Token::Template) {
                if (!SkipTemplate()) return false;
            } else if (m_Tokens[m_iAt].kind == Token::Name) {
                XObject o;
                if (!ParseObject(&o, 0)) return false;
                objects->push_back(std::move(o));
            } else {
                return false;
            }
        }
        return true;
    }

private:
    // Bounds the recursion of ParseObject, and with it that of the later walks over the tree.
    // Top-level objects have depth 0, so depth 64 is still accepted and 65 is refused.
    static const int MAX_DEPTH = 64;

    // Template declarations are passed over, not interpreted: the readers below have the layouts
    // they need built in. Braces are counted so that the skip ends just after the one that matches
    // the first.
    bool SkipTemplate() {
        while (m_iAt < m_Tokens.size() && m_Tokens[m_iAt].kind != Token::OBrace) ++m_iAt;
        int depth = 0;
        for (; m_iAt < m_Tokens.size(); ++m_iAt) {
            if (m_Tokens[m_iAt].kind == Token::OBrace) ++depth;
            // The depth falls only on a closing brace, because the kind is tested first. The first
            // token looked at is the opening brace, which makes the depth 1 before any closing one
            // can be met.
            if (m_Tokens[m_iAt].kind == Token::CBrace && --depth == 0) {
                ++m_iAt;
                return true;
            }
        }
        return false;
    }

    // Expects `m_iAt` on the Name token that gives the type and leaves it just after the object's
    // closing brace. On failure the position is left wherever it was, so the whole parse has to be
    // given up.
    bool ParseObject(XObject* o, int depth) {
        if (depth > MAX_DEPTH) return false;
        o->type = m_Tokens[m_iAt++].text;
        o->numbers = &m_Numbers;
        // A second name before the brace is the object's own name, as in "Frame Root {"; without
        // one it stays empty.
        if (m_iAt < m_Tokens.size() && m_Tokens[m_iAt].kind == Token::Name) o->name = m_Tokens[m_iAt++].text;
        if (m_iAt >= m_Tokens.size() || m_Tokens[m_iAt].kind != Token::OBrace) return false;
        ++m_iAt;
        // Numbers may be interrupted by strings and child objects, so the runs are gathered and
        // joined only when the closing brace is met.
        std::vector<std::pair<size_t, size_t>> runs;
        while (m_iAt < m_Tokens.size()) {
            // This reference stays valid through the recursion below because parsing adds no
            // tokens.
            const Token& t = m_Tokens[m_iAt];
            switch (t.kind) {
            case Token::CBrace:
                ++m_iAt;
                JoinRuns(o, runs);
                return true;
            case Token::Numbers:
                runs.push_back({t.first, t.count});
                ++m_iAt;
                break;
            case Token::String:
                o->strings.push_back(t.text);
                ++m_iAt;
                break;
            case Token::OBrace: {
                // A brace without a type before it is a reference to a named object. Empty braces
                // give a child with neither type nor reference, which the readers pass over since
                // they select children by one or the other.
                XObject ref;
                ref.numbers = &m_Numbers;
                ++m_iAt;
                if (m_iAt < m_Tokens.size() && m_Tokens[m_iAt].kind == Token::Name)
                    ref.reference = m_Tokens[m_iAt++].text;
                if (m_iAt >= m_Tokens.size() || m_Tokens[m_iAt].kind != Token::CBrace) return false;
                ++m_iAt;
                o->children.push_back(std::move(ref));
                break;
            }
            case Token::Name: {
                XObject child;
                if (!ParseObject(&child, depth + 1)) return false;
                o->children.push_back(std::move(child));
                break;
            }
            // Templates are accepted at the top level only.
            case Token::Template: return false;
            }
        }
        // The tokens ended before the closing brace.
        return false;
    }

    // One run is used where it lies; several are joined at the end of the shared list.
    void JoinRuns(XObject* o, const std::vector<std::pair<size_t, size_t>>& runs) {
        // An object with one run, the usual case, costs no copying. With none the code below gives
        // it a count of 0.
        if (runs.size() == 1) {
            o->first = runs[0].first;
            o->count = runs[0].second;
            return;
        }
        o->first = m_Numbers.size();
        for (const auto& [first, count] : runs) {
            // The list is enlarged before the iterators are taken, since the resize can move the
            // storage. Runs (0, 3) and (10, 2) in a list of 20 numbers are copied to 20..24,
            // giving first 20 and count 5. Earlier numbers keep their places, so objects already
            // parsed are not disturbed.
            m_Numbers.resize(m_Numbers.size() + count);
            std::copy_n(m_Numbers.begin() + static_cast<ptrdiff_t>(first), count,
                        m_Numbers.end() - static_cast<ptrdiff_t>(count));
        }
        o->count = m_Numbers.size() - o->first;
    }

    const std::vector<Token>& m_Tokens;
    std::vector<double>& m_Numbers;
    size_t m_iAt = 0;
};

// Reads the numbers of one object in order, failing (not crashing) past the end.
class Numbers {
public:
    // Takes a plain pointer into the shared list, so it may be made only once parsing has finished
    // and the list no longer grows.
    explicit Numbers(const XObject& o)
        : m_List(o.numbers && o.count ? o.numbers->data() + o.first : nullptr), m_iSize(o.count) {}
    bool Next(double* v) {
        if (m_iAt >= m_iSize) return false;
        *v = m_List[m_iAt++];
        return true;
    }
    bool Count(uint32_t limit, uint32_t* n) {
        double v;
        // The test is written as !(v >= 0) so that a NaN fails as well. The range is tested before
        // the cast, because converting a double outside the target's range is undefined; the last
        // comparison refuses fractions such as 2.5.
        if (!Next(&v) || !(v >= 0) || v > limit || v != static_cast<double>(static_cast<uint32_t>(v))) return false;
        *n = static_cast<uint32_t>(v);
        return true;
    }
    // A count of items of `per` numbers each that the object really holds after this point.
    bool Items(uint32_t limit, size_t per, uint32_t* n) {
        // Callers size their vectors from this count, so it is held against the numbers really
        // left: 2 items of 3 numbers with 5 left fails, since 6 > 5. The product is made in 64
        // bits and cannot wrap.
        return Count(limit, n) && static_cast<uint64_t>(*n) * per <= m_iSize - m_iAt;
    }
    // An index into `count` items: none is valid when there are no items.
    bool Index(uint32_t count, uint32_t* i) { return count > 0 && Count(count - 1, i); }
    // A 32-bit word written as a number (the text form writes it unsigned).
    bool Dword(uint32_t* out) {
        double v;
        // The same checks as in Count, with the whole 32-bit range allowed.
        if (!Next(&v) || !(v >= 0) || v > 4294967295.0 || v != static_cast<double>(static_cast<uint32_t>(v)))
            return false;
        *out = static_cast<uint32_t>(v);
        return true;
    }
    // A number beyond a float's range (or "nan") makes the object unreadable, as a missing one does.
    bool Floats(float* out, int n) {
        // Entries read before a failure have already been written to `out`, so a caller must
        // discard it when this answers false.
        for (int i = 0; i < n; ++i) {
            double v;
            // A NaN makes the comparison false and is refused together with the infinities.
            if (!Next(&v) || !(std::fabs(v) <= static_cast<double>(FLT_MAX))) return false;
            out[i] = static_cast<float>(v);
        }
        return true;
    }

private:
    const double* m_List;
    size_t m_iSize;
    size_t m_iAt = 0;
};

// 4,194,304. Three numbers for each of that many items is 12,582,912, which still fits the int
// that Floats takes, and every valid item index stays well below the 0xFFFFFFFF marker used in
// AddMesh.
const uint32_t MAX_ITEMS = 1u << 22;

struct Corner {
    uint32_t position;
    uint32_t normal;
};

// `size` is the element's length in bytes. The offset inside `element` counts from the start of
// the DeclData record; MakeMesh replaces it with the offset in the final vertex.
struct ExtraElement {
    D3DVERTEXELEMENT9 element;
    UINT size;
};

struct LoadedMaterial {
    D3DMATERIAL9 material{};
    std::string texture;
    // Tells a material without a texture from one whose texture name is an empty string: the first
    // gets a null name pointer in BuildMaterials.
    bool hasTexture = false;
};

// Collects one or more Mesh objects into a single mesh. The first mesh added decides which
// elements a vertex has. Each slot of `vertices` gets an entry for every output vertex, zeros
// where a mesh lacks the data, so that one vertex index works in all slots.
struct MeshBuilder {
    bool hasNormals = false;
    bool hasTexcoords = false;
    std::vector<ExtraElement> extras;          // DeclData elements, in their file order
    std::vector<std::vector<float>> vertices;  // by element: position, normal, texcoord, extras...
    std::vector<DWORD> indices;
    std::vector<DWORD> attributes;
    // Position numbers start again at 0 with each mesh added, so this identifies a position only
    // when the builder holds a single mesh, as in HierarchyLoader::AddContainer.
    std::vector<uint32_t> sourcePosition;  // by output vertex: its position's index in its mesh
    std::vector<LoadedMaterial> materials;
    // Points into the parsed tree, which must neither move nor go away while the builder looks
    // materials up.
    std::map<std::string, const XObject*> namedMaterials;
};

// Size in bytes, or 0 for a type that is not supported. Every size is a multiple of 4, which lets
// the callers count in 32-bit words.
UINT ElementSize(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4: return 4;
    default: return 0;
    }
}

// Gives the first child of that type in file order. A reference has no type and is not found this
// way.
const XObject* FindChild(const XObject& o, const char* type) {
    for (const XObject& c : o.children)
        if (c.type == type) return &c;
    return nullptr;
}

bool ReadMaterial(const XObject& o, LoadedMaterial* out) {
    Numbers n(o);
    float v[11];
    // The eleven numbers are diffuse with alpha, power, then specular and emissive without alpha,
    // for which 1 is filled in. D3DXSaveMeshToXA writes them in this same order.
    if (!n.Floats(v, 11)) return false;
    D3DMATERIAL9& m = out->material;
    m.Diffuse = {v[0], v[1], v[2], v[3]};
    m.Power = v[4];
    m.Specular = {v[5], v[6], v[7], 1.0f};
    m.Emissive = {v[8], v[9], v[10], 1.0f};
    if (const XObject* tex = FindChild(o, "TextureFilename"); tex && !tex->strings.empty()) {
        out->texture = tex->strings[0];
        out->hasTexture = true;
    }
    return true;
}

// Adds one Mesh object to the builder with `world` applied to its positions and normals. It first
// reads and checks the whole object into local arrays, then appends vertices and triangles. A
// failure can come after some materials were appended, so the builder must be thrown away when
// this answers false.
bool AddMesh(const XObject& mesh, const D3DXMATRIX& world, MeshBuilder* b) {
    Numbers n(mesh);
    uint32_t vertexCount = 0, faceCount = 0;
    if (!n.Items(MAX_ITEMS, 3, &vertexCount)) return false;
    std::vector<float> positions(static_cast<size_t>(vertexCount) * 3);
    if (!n.Floats(positions.data(), static_cast<int>(positions.size()))) return false;
    // Each face takes at least one number, its corner count, so the face count cannot exceed the
    // numbers left.
    if (!n.Items(MAX_ITEMS, 1, &faceCount)) return false;
    // The corners of every face in one array; face f has faceStart[f + 1] - faceStart[f] of them.
    std::vector<uint32_t> corners, faceStart(static_cast<size_t>(faceCount) + 1, 0);
    corners.reserve(static_cast<size_t>(faceCount) * 3);
    for (uint32_t f = 0; f < faceCount; ++f) {
        uint32_t count = 0;
        // A face may have up to 64 corners.
        if (!n.Items(64, 1, &count)) return false;
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t i = 0;
            if (!n.Index(vertexCount, &i)) return false;
            corners.push_back(i);
        }
        // Running totals: faces of 4 and 3 corners give faceStart 0, 4, 7, so the second face owns
        // corners 4 to 6.
        faceStart[f + 1] = static_cast<uint32_t>(corners.size());
    }

    std::vector<float> normals;
    std::vector<uint32_t> normalCorners;  // in the order of corners
    if (const XObject* mn = FindChild(mesh, "MeshNormals")) {
        Numbers nn(*mn);
        uint32_t count = 0, nfaces = 0;
        if (!nn.Items(MAX_ITEMS, 3, &count)) return false;
        normals.resize(static_cast<size_t>(count) * 3);
        if (!nn.Floats(normals.data(), static_cast<int>(normals.size()))) return false;
        // Normals are given per face corner, so the list must describe the same number of faces. A
        // list without a single normal is refused.
        if (!nn.Count(faceCount, &nfaces) || nfaces != faceCount || count == 0) return false;
        normalCorners.resize(corners.size());
        for (uint32_t f = 0; f < nfaces; ++f) {
            uint32_t cornerCount = 0;
            // Each face must have as many corners here as in the mesh; this is what lets
            // normalCorners be indexed exactly like corners.
            if (!nn.Count(64, &cornerCount) || cornerCount != faceStart[f + 1] - faceStart[f]) return false;
            for (uint32_t k = faceStart[f]; k < faceStart[f + 1]; ++k)
                if (!nn.Index(count, &normalCorners[k])) return false;
        }
    }
    std::vector<float> texcoords;
    if (const XObject* mt = FindChild(mesh, "MeshTextureCoords")) {
        Numbers nt(*mt);
        uint32_t count = 0;
        // Texture coordinates are given per position, not per corner, so there must be one pair
        // for each; vertexOf indexes them by position.
        if (!nt.Items(MAX_ITEMS, 2, &count) || count != vertexCount) return false;
        texcoords.resize(static_cast<size_t>(count) * 2);
        if (!nt.Floats(texcoords.data(), static_cast<int>(texcoords.size()))) return false;
    }
    std::vector<ExtraElement> extras;
    std::vector<uint32_t> extraData;
    if (const XObject* dd = FindChild(mesh, "DeclData")) {
        Numbers nd(*dd);
        uint32_t count = 0;
        // At most 16 extra elements, each described by four numbers.
        if (!nd.Count(16, &count)) return false;
        UINT offset = 0;
        for (uint32_t e = 0; e < count; ++e) {
            uint32_t type, method, usage, index;
            if (!nd.Count(255, &type) || !nd.Count(255, &method) || !nd.Count(255, &usage) || !nd.Count(255, &index))
                return false;
            const UINT size = ElementSize(static_cast<BYTE>(type));
            // Without a known size, the offsets of the elements after this one could not be worked
            // out.
            if (size == 0) return false;
            D3DVERTEXELEMENT9 el{0,
                                 static_cast<WORD>(offset),
                                 static_cast<BYTE>(type),
                                 static_cast<BYTE>(method),
                                 static_cast<BYTE>(usage),
                                 static_cast<BYTE>(index)};
            extras.push_back({el, size});
            offset += size;
        }
        uint32_t dwords = 0;
        // The data must fill one record per position exactly. A FLOAT3 and a FLOAT2 make offset
        // 20, or 5 words, so 100 positions need 500. The product cannot wrap: the largest is
        // 4,194,304 * 64 = 268,435,456.
        if (!nd.Items(MAX_ITEMS * 16, 1, &dwords) || dwords != vertexCount * (offset / 4)) return false;
        extraData.resize(dwords);
        // Kept as raw 32-bit patterns; the values are floats, colours or packed bytes according to
        // the element's type.
        for (uint32_t& d : extraData)
            if (!nd.Dword(&d)) return false;
    }

    // Materials of several meshes share one list. A mesh added when the list already holds 3 gets
    // attribute numbers from 3 up.
    const DWORD materialBase = static_cast<DWORD>(b->materials.size());
    std::vector<uint32_t> faceMaterials(faceCount, 0);
    if (const XObject* ml = FindChild(mesh, "MeshMaterialList")) {
        Numbers nm(*ml);
        uint32_t count = 0, indexCount = 0;
        // Materials the file does not give are made as defaults, but no mesh needs more of them than
        // it has faces: a larger count than both is refused before any is made.
        const auto given =
            static_cast<uint32_t>(std::count_if(ml->children.begin(), ml->children.end(), [](const XObject& c) {
                return !c.reference.empty() || c.type == "Material";
            }));
        if (!nm.Count(MAX_ITEMS, &count) || (count > faceCount && count > given) ||
            !nm.Items(MAX_ITEMS, 1, &indexCount))
            return false;
        for (uint32_t f = 0; f < indexCount; ++f) {
            uint32_t m = 0;
            // With a count of 0 only index 0 is accepted, which is the default material made
            // further down.
            if (!nm.Count(count ? count - 1 : 0, &m)) return false;
            // Indices beyond the last face are still checked for range, then dropped.
            if (f < faceCount) faceMaterials[f] = m;
        }
        // A list shorter than the faces repeats its last entry: a single index gives every face
        // that material. With no index at all the faces stay on material 0.
        for (uint32_t f = indexCount; f < faceCount && indexCount > 0; ++f)
            faceMaterials[f] = faceMaterials[indexCount - 1];
        uint32_t read = 0;
        // The order of the children is the numbering the face indices use, so an inline Material
        // and a reference each take the next place.
        for (const XObject& c : ml->children) {
            const XObject* src = &c;
            if (!c.reference.empty()) {
                auto it = b->namedMaterials.find(c.reference);
                // Only named materials at the top level of the file can be referred to, as
                // NameMaterials gathers no others. An unknown name fails the mesh.
                if (it == b->namedMaterials.end()) return false;
                src = it->second;
            } else if (c.type != "Material") {
                continue;
            }
            LoadedMaterial lm;
            if (!ReadMaterial(*src, &lm)) return false;
            b->materials.push_back(lm);
            ++read;
        }
        // Faces always refer to a material, so an empty list still gets one.
        for (; read < std::max(count, 1u); ++read) b->materials.push_back(LoadedMaterial{});
    } else {
        // A mesh that has no material list gets one material with a white diffuse colour, and its
        // faces refer to it with index 0.
        LoadedMaterial lm;
        lm.material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
        b->materials.push_back(lm);
    }

    // True only for the first mesh that gets this far. Slots 0 to 2 are reserved for position,
    // normal and texture coordinate even when the mesh lacks them, so extra element e is found at
    // 3 + e.
    if (b->vertices.empty()) {
        b->hasNormals = !normals.empty();
        b->hasTexcoords = !texcoords.empty();
        b->extras = extras;
        b->vertices.resize(3 + extras.size());
    }

    // One output vertex per distinct pair of position and normal: the first pair met for a position
    // is kept beside it, further pairs (a position with several normals) in a map.
    const uint32_t NONE = 0xFFFFFFFFu;
    // Indexed by position and holding a normal index with the output vertex made for it. Most
    // positions have one normal, and then the map below is not touched.
    std::vector<std::pair<uint32_t, DWORD>> firstMade(vertexCount, {NONE, 0});
    std::map<std::pair<uint32_t, uint32_t>, DWORD> moreMade;
    // Room for this mesh's vertices and triangles, growing geometrically over the meshes of a file.
    auto room = [](auto& v, size_t more) {
        // Reserving the exact size for each mesh would copy the whole array again for every mesh
        // of a large file; at least doubling the capacity avoids that.
        if (v.capacity() < v.size() + more) v.reserve(std::max(v.size() + more, v.capacity() * 2));
    };
    room(b->vertices[0], static_cast<size_t>(vertexCount) * 3);
    room(b->vertices[1], static_cast<size_t>(vertexCount) * 3);
    room(b->vertices[2], static_cast<size_t>(vertexCount) * 2);
    room(b->indices, static_cast<size_t>(faceCount) * 3);
    room(b->attributes, faceCount);
    // The first mesh's elements shape every vertex; this mesh fills those it has in the same usage
    // and type, read at its own offsets.
    struct ExtraSource {
        // Where one of the builder's extra elements is found in this mesh's data: its length in
        // words, whether this mesh has it, and its word offset in this mesh's record.
        UINT floats;
        bool same;
        UINT at;
    };
    std::vector<ExtraSource> extraSources;
    UINT extraStride = 0;
    for (const ExtraElement& e : extras) extraStride += e.size / 4;
    for (size_t e = 0, at = 0; e < b->extras.size(); ++e) {
        // Elements are compared slot by slot, not searched for. If the first mesh has a tangent
        // and then a colour, and this one has them the other way round, neither matches and both
        // are filled with zeros.
        const bool same = e < extras.size() && extras[e].element.Usage == b->extras[e].element.Usage &&
                          extras[e].element.Type == b->extras[e].element.Type;
        extraSources.push_back({b->extras[e].size / 4, same, static_cast<UINT>(at)});
        // The offset moves on by the size of this mesh's own element, matched or not, because that
        // is how its records are laid out.
        if (e < extras.size()) at += extras[e].size / 4;
    }
    for (size_t e = 0; e < b->extras.size(); ++e)
        room(b->vertices[3 + e], static_cast<size_t>(vertexCount) * extraSources[e].floats);
    // Most meshes sit in no frame, or in one that does not move them.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // An exact comparison of bytes. A matrix that differs slightly from the identity takes the
    // general path, which costs only time.
    const bool moved = std::memcmp(&world, &identity, sizeof identity) != 0;
    // Gives the output vertex for a position and normal pair, making it at first use. A position
    // that no triangle uses is therefore left out of the mesh, and vertices are numbered in the
    // order the faces first need them.
    auto vertexOf = [&](uint32_t pos, uint32_t nor) -> DWORD {
        std::pair<uint32_t, DWORD>& first = firstMade[pos];
        if (first.first == nor) return first.second;
        if (first.first != NONE) {
            // The position already has a vertex with another normal, so this pair may be in the
            // map.
            auto it = moreMade.find({pos, nor});
            if (it != moreMade.end()) return it->second;
        }
        // Counts on from the vertices of meshes added earlier, so the index buffer needs no
        // adjustment per mesh.
        const DWORD index = static_cast<DWORD>(b->vertices[0].size() / 3);
        b->sourcePosition.push_back(pos);
        D3DXVECTOR3 pw(&positions[pos * 3]);
        if (moved) {
            const D3DXVECTOR3 p = pw;
            D3DXVec3TransformCoord(&pw, &p, &world);
        }
        std::vector<float>& to0 = b->vertices[0];
        to0.push_back(pw.x);
        to0.push_back(pw.y);
        to0.push_back(pw.z);
        // Without normals the slot still gets a zero vector, which keeps it in step with the
        // positions.
        D3DXVECTOR3 nw(0, 0, 0);
        if (!normals.empty()) {
            nw = D3DXVECTOR3(&normals[nor * 3]);
            if (moved) {
                const D3DXVECTOR3 nv = nw;
                // Transforms as a direction, leaving the translation out. The length may change
                // with a scaling matrix, which the normalising below puts right.
                D3DXVec3TransformNormal(&nw, &nv, &world);
            }
            D3DXVec3Normalize(&nw, &nw);
        }
        std::vector<float>& to1 = b->vertices[1];
        to1.push_back(nw.x);
        to1.push_back(nw.y);
        to1.push_back(nw.z);
        std::vector<float>& to2 = b->vertices[2];
        to2.push_back(texcoords.empty() ? 0.0f : texcoords[pos * 2]);
        to2.push_back(texcoords.empty() ? 0.0f : texcoords[pos * 2 + 1]);
        for (size_t e = 0; e < extraSources.size(); ++e) {
            const ExtraSource& src = extraSources[e];
            std::vector<float>& to = b->vertices[3 + e];
            for (UINT k = 0; k < src.floats; ++k) {
                float f = 0.0f;
                // Extra data is stored per position. With a record of 5 words, position 10, an
                // element at word 3 and k = 1 this reads word 10 * 5 + 3 + 1 = 54. The bits are
                // copied, not converted, since they need not be a float.
                if (src.same) std::memcpy(&f, &extraData[static_cast<size_t>(pos) * extraStride + src.at + k], 4);
                to.push_back(f);
            }
        }
        // The first normal of a position goes beside it and later ones into the map; the lookup
        // above relies on this split.
        if (first.first == NONE)
            first = {nor, index};
        else
            moreMade[{pos, nor}] = index;
        return index;
    };

    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint32_t at = faceStart[f], size = faceStart[f + 1] - at;
        // Splits a face into a fan around its first corner: a quad gives 0,1,2 and 0,2,3. A face
        // of n corners makes n - 2 triangles, and one with fewer than three makes none.
        for (uint32_t k = 1; k + 1 < size; ++k) {
            const uint32_t corner[3] = {0, k, k + 1};
            for (uint32_t c : corner) {
                // Without normals every corner uses normal 0, so each position makes a single
                // vertex.
                const uint32_t nor = normalCorners.empty() ? 0 : normalCorners[at + c];
                b->indices.push_back(vertexOf(corners[at + c], nor));
            }
            // One entry per triangle, not per face of the file; MakeMesh takes its face count from
            // the length of this list.
            b->attributes.push_back(materialBase + faceMaterials[f]);
        }
    }
    return true;
}

// Adds every mesh at or below an object, with the frame matrices multiplied down to it. Types
// other than Mesh and Frame are passed over as success, and so are references, which have no type.
bool Walk(const XObject& o, const D3DXMATRIX& parent, MeshBuilder* b) {
    if (o.type == "Mesh") return AddMesh(o, parent, b);
    if (o.type != "Frame") return true;
    D3DXMATRIX local;
    D3DXMatrixIdentity(&local);
    if (const XObject* t = FindChild(o, "FrameTransformMatrix")) {
        Numbers n(*t);
        if (!n.Floats(&local._11, 16)) return false;
    }
    // Vectors are rows in D3DX, so the frame's own matrix stands on the left and is applied before
    // its parent's.
    const D3DXMATRIX world = local * parent;
    for (const XObject& c : o.children)
        if (!Walk(c, world, b)) return false;
    return true;
}

// Makes one buffer holding the array of records and, behind it, the texture names they point to.
// The names live exactly as long as the buffer does.
HRESULT BuildMaterials(const MeshBuilder& b, ID3DXBuffer** materials) {
    // Each name takes its length plus a terminator: two materials of which one uses "a.dds" need
    // two records and 6 bytes.
    size_t bytes = b.materials.size() * sizeof(D3DXMATERIAL);
    for (const LoadedMaterial& m : b.materials)
        if (m.hasTexture) bytes += m.texture.size() + 1;
    if (FAILED(D3DXCreateBuffer(static_cast<DWORD>(bytes), materials))) return E_OUTOFMEMORY;
    auto* base = static_cast<unsigned char*>((*materials)->GetBufferPointer());
    auto* records = reinterpret_cast<D3DXMATERIAL*>(base);
    // The first name starts right after the last record, and `text` then moves past each name's
    // terminator.
    char* text = reinterpret_cast<char*>(base + b.materials.size() * sizeof(D3DXMATERIAL));
    for (size_t i = 0; i < b.materials.size(); ++i) {
        records[i].MatD3D = b.materials[i].material;
        records[i].pTextureFilename = nullptr;
        if (b.materials[i].hasTexture) {
            std::memcpy(text, b.materials[i].texture.c_str(), b.materials[i].texture.size() + 1);
            records[i].pTextureFilename = text;
            text += b.materials[i].texture.size() + 1;
        }
    }
    return S_OK;
}

// The writer: the same objects in text or binary form.
class Emitter {
public:
    // Builds the whole file in memory, and Save writes it at the end. The header goes in without
    // its terminator, since the content follows directly after HEADER_SIZE bytes.
    explicit Emitter(bool binary) : m_bBinary(binary) {
        const char* header = binary ? HEADER_BINARY : HEADER_TEXT;
        m_Out.insert(m_Out.end(), header, header + HEADER_SIZE);
        if (!binary) Text("\n");
    }
    // Every Open needs a matching Close. Objects are written without a name of their own, so
    // nothing in a saved file can be referred to by name.
    void Open(const char* type) {
        if (m_bBinary) {
            Word(TOKEN_NAME);
            Dword(static_cast<uint32_t>(std::strlen(type)));
            m_Out.insert(m_Out.end(), type, type + std::strlen(type));
            Word(TOKEN_OBRACE);
        } else {
            Text(type);
            Text(" {\n");
        }
    }
    void Close() {
        if (m_bBinary)
            Word(TOKEN_CBRACE);
        else
            Text("}\n");
    }
    void Integers(const std::vector<uint32_t>& list) {
        // An empty list writes nothing in either form.
        if (list.empty()) return;
        if (m_bBinary) {
            Word(TOKEN_INTEGER_LIST);
            // Consecutive Integers and Floats calls make separate lists in the binary form, which
            // TokeniseBinary joins into one run again. That is how a count, its positions and the
            // faces can be written by three calls and read as one sequence.
            Dword(static_cast<uint32_t>(list.size()));
            for (uint32_t v : list) Dword(v);
            return;
        }
        for (size_t i = 0; i < list.size(); ++i) {
            Text(std::to_string(list[i]).c_str());
            Text(i + 1 < list.size() ? "," : ";\n");
        }
    }
    void Floats(const std::vector<float>& list) {
        if (list.empty()) return;
        if (m_bBinary) {
            Word(TOKEN_FLOAT_LIST);
            Dword(static_cast<uint32_t>(list.size()));
            for (float f : list) {
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                Dword(bits);
            }
            return;
        }
        char buffer[32];
        for (size_t i = 0; i < list.size(); ++i) {
            // Nine significant digits are enough for a float to be read back as the same value.
            // The longest result, a sign, nine digits, a point and an exponent, fits the buffer
            // with its separator.
            std::snprintf(buffer, sizeof buffer, "%.9g%s", static_cast<double>(list[i]),
                          i + 1 < list.size() ? "," : ";\n");
            Text(buffer);
        }
    }
    void String(const char* s) {
        if (m_bBinary) {
            Word(TOKEN_STRING);
            Dword(static_cast<uint32_t>(std::strlen(s)));
            m_Out.insert(m_Out.end(), s, s + std::strlen(s));
            // The separator TokeniseBinary expects after a string. It is four bytes long here,
            // while the codes elsewhere take two.
            Dword(TOKEN_SEMICOLON);
            return;
        }
        std::string escaped;
        for (const char* c = s; *c; ++c) {
            // A path such as tex\a.dds is written with a doubled backslash, and TokeniseText takes
            // the extra one away again.
            if (*c == '\\' || *c == '"') escaped += '\\';
            escaped += *c;
        }
        Text("\"");
        Text(escaped.c_str());
        Text("\";\n");
    }
    // Through a temporary file: a failed or interrupted save leaves the old file, or none.
    bool Save(const char* path) const { return WriteFileAtomically(path, m_Out.data(), m_Out.size()); }

private:
    void Text(const char* s) { m_Out.insert(m_Out.end(), s, s + std::strlen(s)); }
    // Low byte first, whatever the byte order of the machine.
    void Word(uint16_t v) {
        m_Out.insert(m_Out.end(), {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)});
    }
    void Dword(uint32_t v) {
        // Low byte first as well: 0x01020304 is written as 04 03 02 01.
        for (int i = 0; i < 4; ++i) m_Out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }

    bool m_bBinary;
    std::vector<unsigned char> m_Out;
};

}  // namespace

namespace {

// The objects point into the token list's numbers, so the caller keeps the list while it reads them.
bool ParseObjects(const std::vector<unsigned char>& bytes, TokenList* tokenList, std::vector<XObject>* objects) {
    // The tests below read fixed positions of the header, and the tokenisers start right behind
    // it, so shorter input has to be refused first.
    if (bytes.size() < HEADER_SIZE) return false;
    TokenList& tokens = *tokenList;
    // Anything but "bin " in this field is read as text. The version digits of the header are not
    // compared.
    const bool binary = std::memcmp(bytes.data() + 8, "bin ", 4) == 0;
    if (std::memcmp(bytes.data(), "xof ", 4) != 0) return false;
    if (!(binary ? TokeniseBinary(bytes, &tokens) : TokeniseText(bytes, &tokens))) return false;
    return Parser(&tokens).ParseFile(objects);
}

// A frame-hierarchy file's objects, kept for the newest files (every world start loads its skinned
// models again) and given again only for the same bytes. Held shared, so that a load keeps what it
// reads while the list changes.
// What the hierarchy loader made of one Mesh object of a kept file with one set of options: the mesh
// on no device, its adjacency, materials and skin, given again as copies at the next load.
struct KeptBone {
    std::string name;
    D3DXMATRIX offset;
    // One weight for each vertex, in the numbering of the finished mesh and not of the file's
    // positions, so a copy needs no translation.
    std::vector<DWORD> vertices;
    std::vector<float> weights;
};
struct KeptContainerMesh {
    // Compared by address as the key of the entry. The address stays good because the kept file's
    // tree is not changed after parsing and lives in the same ParsedFile.
    const XObject* object = nullptr;  // in the kept file's own objects
    // Part of the key as well: the same object loaded with other options makes another entry.
    DWORD options = 0;
    std::shared_ptr<ID3DXMesh> mesh;
    std::vector<DWORD> adjacency;
    MeshBuilder materials;  // its materials only
    // Tells a mesh without a skin from one with it, so that the skin pointer stays null for the
    // first.
    bool skinned = false;
    std::vector<KeptBone> bones;
};

// The objects refer to `tokens.numbers` by address, so a ParsedFile must not be copied or moved
// once parsed; it is made in place and shared by pointer.
struct ParsedFile {
    std::vector<unsigned char> bytes;
    TokenList tokens;
    std::vector<XObject> objects;
    std::vector<KeptContainerMesh> made;
};
constexpr size_t kKeptHierarchyFiles = 4;

std::vector<std::shared_ptr<ParsedFile>>& KeptHierarchyFiles() {
    static std::vector<std::shared_ptr<ParsedFile>> kept;
    return kept;
}

// Gives the parsed form of a file, from the kept list when the bytes match. The list is ordered by
// use, oldest first, and a hit moves to the back.
std::shared_ptr<ParsedFile> ParsedHierarchyFile(const char* fileName) {
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, &bytes)) return nullptr;
    std::vector<std::shared_ptr<ParsedFile>>& kept = KeptHierarchyFiles();
    // The search goes by content and not by name, so a changed file is parsed afresh and two files
    // with the same bytes share one entry, along with the meshes made from it.
    for (auto it = kept.begin(); it != kept.end(); ++it)
        if ((*it)->bytes == bytes) {
            // A second reference is taken before the erase, which makes `it` invalid and would
            // otherwise drop the entry.
            std::shared_ptr<ParsedFile> found = *it;
            kept.erase(it);
            kept.push_back(found);
            return found;
        }
    auto parsed = std::make_shared<ParsedFile>();
    if (!ParseObjects(bytes, &parsed->tokens, &parsed->objects)) return nullptr;
    // Moving the bytes after parsing is fine: the tokens hold their own copies of the text and
    // numbers, and nothing points into the file's bytes.
    parsed->bytes = std::move(bytes);
    // The front is the entry used longest ago. A load still working with it holds its own
    // reference.
    if (kept.size() >= kKeptHierarchyFiles) kept.erase(kept.begin());
    kept.push_back(parsed);
    return parsed;
}

// Looks at the top level only, and of several materials with the same name the last one wins. The
// stored pointers lead into `objects`, which must not grow afterwards.
void NameMaterials(const std::vector<XObject>& objects, MeshBuilder* b) {
    for (const XObject& o : objects)
        if (o.type == "Material" && !o.name.empty()) b->namedMaterials[o.name] = &o;
}

// The materials and the adjacency when asked for, of a mesh that is otherwise made.
HRESULT FinishMesh(ID3DXMesh* out, const MeshBuilder& b, ID3DXBuffer** adjacency, ID3DXBuffer** materials,
                   DWORD* numMaterials, ID3DXMesh** mesh) {
    // This function takes over the reference to `out`: it is released on failure and handed to the
    // caller through `mesh` on success.
    if (materials && FAILED(BuildMaterials(b, materials))) {
        out->Release();
        return E_OUTOFMEMORY;
    }
    if (numMaterials) *numMaterials = static_cast<DWORD>(b.materials.size());
    if (adjacency) {
        D3DXCreateBuffer(out->GetNumFaces() * 3 * sizeof(DWORD), adjacency);
        // One DWORD per triangle edge. An epsilon of 0 asks for vertices to be matched only where
        // their positions are equal.
        out->GenerateAdjacency(0.0f, static_cast<DWORD*>((*adjacency)->GetBufferPointer()));
    }
    *mesh = out;
    return S_OK;
}

// The mesh of everything the builder gathered, with its materials and adjacency when asked for.
HRESULT MakeMesh(const MeshBuilder& b, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                 ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh) {
    // No triangles means there is nothing to make: a file with frames but no usable faces ends
    // here.
    if (b.attributes.empty() || b.vertices.empty()) return D3DXERR_INVALIDDATA;
    std::vector<D3DVERTEXELEMENT9> decl;
    // Grows with each element added and is the size of a whole vertex at the end, which makes it
    // the stride for the copying below. The copy has to visit the elements in the same order as
    // they are declared here.
    WORD offset = 0;
    decl.push_back({0, offset, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0});
    offset += 12;
    if (b.hasNormals) {
        decl.push_back({0, offset, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0});
        offset += 12;
    }
    bool texInExtras = false;
    for (const ExtraElement& e : b.extras) {
        D3DVERTEXELEMENT9 el = e.element;
        // The file's offset counts only the extra elements, so it is replaced by the place behind
        // position and normal.
        el.Offset = offset;
        decl.push_back(el);
        offset = static_cast<WORD>(offset + e.size);
        texInExtras = texInExtras || (el.Usage == D3DDECLUSAGE_TEXCOORD && el.UsageIndex == 0);
    }
    // DeclData may bring its own first texture coordinate. Adding the MeshTextureCoords one as
    // well would declare the same usage and index twice.
    const bool texAppended = b.hasTexcoords && !texInExtras;
    if (texAppended) {
        decl.push_back({0, offset, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0});
        offset += 8;
    }
    decl.push_back(D3DDECL_END());

    const DWORD vertexCount = static_cast<DWORD>(b.vertices[0].size() / 3);
    const DWORD faceCount = static_cast<DWORD>(b.attributes.size());
    // Indices beyond 65,535 do not fit 16 bits, so the option is forced on whatever the caller
    // asked for.
    if (vertexCount > 0xFFFF) options |= D3DXMESH_32BIT;
    ID3DXMesh* out = nullptr;
    if (FAILED(D3DXCreateMesh(faceCount, vertexCount, options, decl.data(), device, &out))) return E_OUTOFMEMORY;
    unsigned char* v = nullptr;
    out->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    for (DWORD i = 0; i < vertexCount; ++i) {
        // With position, normal and an appended texture coordinate the stride is 12 + 12 + 8 = 32,
        // so vertex 3 starts at byte 96.
        unsigned char* dst = v + static_cast<size_t>(i) * offset;
        size_t at = 0;
        std::memcpy(dst + at, &b.vertices[0][i * 3], 12);
        at += 12;
        if (b.hasNormals) {
            std::memcpy(dst + at, &b.vertices[1][i * 3], 12);
            at += 12;
        }
        for (size_t e = 0; e < b.extras.size(); ++e) {
            const UINT size = b.extras[e].size;
            // When the file gives the first texture coordinate both in MeshTextureCoords and as a
            // FLOAT2 in DeclData, the values of MeshTextureCoords are used in the DeclData
            // element's place.
            const bool isTex = b.extras[e].element.Usage == D3DDECLUSAGE_TEXCOORD && b.hasTexcoords &&
                               b.extras[e].element.UsageIndex == 0 && b.extras[e].element.Type == D3DDECLTYPE_FLOAT2;
            // Each extra slot holds size / 4 words per vertex, so vertex i starts at i times that
            // many.
            std::memcpy(dst + at, isTex ? &b.vertices[2][i * 2] : &b.vertices[3 + e][i * (size / 4)], size);
            at += size;
        }
        if (texAppended) std::memcpy(dst + at, &b.vertices[2][i * 2], 8);
    }
    out->UnlockVertexBuffer();
    void* idx = nullptr;
    out->LockIndexBuffer(0, &idx);
    // Asks the mesh itself which index width it has, as the lock gives raw memory of that width.
    // The indices are copied or narrowed accordingly.
    if (out->GetOptions() & D3DXMESH_32BIT)
        std::copy(b.indices.begin(), b.indices.end(), static_cast<uint32_t*>(idx));
    else
        for (size_t i = 0; i < b.indices.size(); ++i)
            static_cast<uint16_t*>(idx)[i] = static_cast<uint16_t>(b.indices[i]);
    out->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    out->LockAttributeBuffer(0, &attributes);
    std::memcpy(attributes, b.attributes.data(), b.attributes.size() * sizeof(DWORD));
    out->UnlockAttributeBuffer();
    // A file written after an attribute sort reads back with its attribute table.
    out->OptimizeInplace(0, nullptr, nullptr, nullptr, nullptr);
    return FinishMesh(out, b, adjacency, materials, numMaterials, mesh);
}

// The skin of one mesh from its SkinWeights objects, in the output vertices' numbering: every output
// vertex takes the weights of the position it was made from.
HRESULT MakeSkinInfo(const XObject& meshObject, const MeshBuilder& b, ID3DXMesh* mesh, ID3DXSkinInfo** out) {
    *out = nullptr;
    // The order of the SkinWeights objects in the file becomes the bone numbering.
    std::vector<const XObject*> weights;
    for (const XObject& c : meshObject.children)
        if (c.type == "SkinWeights") weights.push_back(&c);
    // A mesh without weights is a success with a null skin, which callers must tell from a failure
    // by the result code.
    if (weights.empty()) return S_OK;
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    mesh->GetDeclaration(decl);
    const DWORD vertices = mesh->GetNumVertices();
    ID3DXSkinInfo* skin = nullptr;
    if (FAILED(D3DXCreateSkinInfo(vertices, decl, static_cast<DWORD>(weights.size()), &skin))) return E_OUTOFMEMORY;
    // Output vertices by source position, so a weight reaches every copy of its position.
    std::multimap<uint32_t, DWORD> copies;
    // If position 5 became output vertices 7 and 12 because it has two normals, a weight for
    // position 5 goes to both. This relies on the mesh having its vertices in the builder's order,
    // and on the builder holding this mesh alone.
    for (DWORD v = 0; v < b.sourcePosition.size(); ++v) copies.emplace(b.sourcePosition[v], v);
    for (DWORD bone = 0; bone < weights.size(); ++bone) {
        const XObject& w = *weights[bone];
        Numbers n(w);
        uint32_t count = 0;
        // The object holds the bone's name as a string, then a count, all the position indices,
        // all the weights and a 4x4 matrix. Index and weight make the two numbers per item checked
        // here.
        if (w.strings.empty() || !n.Items(MAX_ITEMS, 2, &count)) {
            skin->Release();
            return D3DXERR_INVALIDDATA;
        }
        std::vector<uint32_t> sources(count);
        std::vector<float> values(count);
        for (uint32_t& i : sources)
            if (!n.Dword(&i)) {
                skin->Release();
                return D3DXERR_INVALIDDATA;
            }
        D3DXMATRIX offset;
        if (!n.Floats(values.data(), static_cast<int>(count)) || !n.Floats(&offset._11, 16)) {
            skin->Release();
            return D3DXERR_INVALIDDATA;
        }
        std::vector<DWORD> targets;
        std::vector<float> targetWeights;
        for (uint32_t i = 0; i < count; ++i) {
            // A position that no triangle uses has no output vertex, so the range is empty and its
            // weight is dropped without an error.
            const auto range = copies.equal_range(sources[i]);
            for (auto it = range.first; it != range.second; ++it) {
                targets.push_back(it->second);
                targetWeights.push_back(values[i]);
            }
        }
        skin->SetBoneName(bone, w.strings[0].c_str());
        skin->SetBoneOffsetMatrix(bone, &offset);
        skin->SetBoneInfluence(bone, static_cast<DWORD>(targets.size()), targets.data(), targetWeights.data());
    }
    *out = skin;
    return S_OK;
}

// The vector has a fixed length and only the part up to the end marker is the declaration, so its
// size must not be taken for the number of elements.
std::vector<D3DVERTEXELEMENT9> DeclarationOf(ID3DXMesh* mesh) {
    std::vector<D3DVERTEXELEMENT9> decl(MAXD3DDECLLENGTH + 1);
    mesh->GetDeclaration(decl.data());
    return decl;
}

// Keeps copies of what a Mesh object made; nothing when a copy cannot be had.
void KeepContainerMesh(const XObject& object, DWORD options, const MeshBuilder& b, ID3DXMesh* mesh,
                       ID3DXBuffer* adjacency, ID3DXSkinInfo* skin, std::vector<KeptContainerMesh>* made) {
    KeptContainerMesh k;
    ID3DXMesh* copy = nullptr;
    // A clone on a null device does not depend on the device of this load, so it can serve later
    // loads on another one.
    if (FAILED(mesh->CloneMesh(mesh->GetOptions(), DeclarationOf(mesh).data(), nullptr, &copy))) return;
    // The mesh is reference counted, so the shared pointer gives its reference back with Release
    // instead of deleting the object.
    k.mesh.reset(copy, [](ID3DXMesh* m) { m->Release(); });
    k.object = &object;
    k.options = options;
    const auto* adjacencyData = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    k.adjacency.assign(adjacencyData, adjacencyData + adjacency->GetBufferSize() / sizeof(DWORD));
    k.materials.materials = b.materials;
    k.skinned = skin != nullptr;
    for (DWORD bone = 0; skin && bone < skin->GetNumBones(); ++bone) {
        KeptBone kb;
        kb.name = skin->GetBoneName(bone) ? skin->GetBoneName(bone) : "";
        kb.offset = *skin->GetBoneOffsetMatrix(bone);
        kb.vertices.resize(skin->GetNumBoneInfluences(bone));
        kb.weights.resize(kb.vertices.size());
        // Leaving here drops `k`, whose deleter releases the clone, so that a half-copied skin is
        // not kept. A bone without influences is not asked for any.
        if (!kb.vertices.empty() && FAILED(skin->GetBoneInfluence(bone, kb.vertices.data(), kb.weights.data()))) return;
        k.bones.push_back(std::move(kb));
    }
    made->push_back(std::move(k));
}

// The mesh, adjacency, materials and skin of a kept Mesh object, made again on the device.
HRESULT MakeKeptContainerMesh(const KeptContainerMesh& k, IDirect3DDevice9* device, ID3DXMesh** mesh,
                              ID3DXBuffer** adjacency, ID3DXBuffer** materials, DWORD* numMaterials,
                              ID3DXSkinInfo** skin) {
    const std::vector<D3DVERTEXELEMENT9> decl = DeclarationOf(k.mesh.get());
    // Clones with the options of the kept mesh, which may include the 32-bit indices MakeMesh
    // forced on.
    if (FAILED(k.mesh->CloneMesh(k.mesh->GetOptions(), decl.data(), device, mesh))) return E_OUTOFMEMORY;
    const DWORD bytes = static_cast<DWORD>(k.adjacency.size() * sizeof(DWORD));
    // Whatever was made before a failure stays in the output pointers; AddContainer releases each
    // one that is not null.
    if (FAILED(D3DXCreateBuffer(bytes, adjacency)) || FAILED(BuildMaterials(k.materials, materials)) ||
        (k.skinned &&
         FAILED(D3DXCreateSkinInfo((*mesh)->GetNumVertices(), decl.data(), static_cast<DWORD>(k.bones.size()), skin))))
        return E_OUTOFMEMORY;
    // The adjacency was worked out once at the first load and is only copied here.
    if (bytes) std::memcpy((*adjacency)->GetBufferPointer(), k.adjacency.data(), bytes);
    *numMaterials = static_cast<DWORD>(k.materials.materials.size());
    // The influences already use the finished mesh's vertex numbers, and the clone is made with
    // the same declaration, so they can be set as they are.
    for (DWORD bone = 0; k.skinned && bone < k.bones.size(); ++bone) {
        const KeptBone& kb = k.bones[bone];
        (*skin)->SetBoneName(bone, kb.name.c_str());
        (*skin)->SetBoneOffsetMatrix(bone, &kb.offset);
        (*skin)->SetBoneInfluence(bone, static_cast<DWORD>(kb.vertices.size()), kb.vertices.data(), kb.weights.data());
    }
    return S_OK;
}

// Turns Frame and Mesh objects into the caller's frames and containers through its allocator.
// `m_hr` is the shared result: both methods set it and LoadFrame checks it after every child, so
// the first failure unwinds the whole tree being built.
class HierarchyLoader {
public:
    // With `keep`, the meshes of its objects are kept in it and given again from it.
    HierarchyLoader(const std::vector<XObject>& objects, DWORD options, IDirect3DDevice9* device,
                    ID3DXAllocateHierarchy* alloc, ParsedFile* keep)
        : m_pKeep(keep), m_dwOptions(options), m_pDevice(device), m_pAlloc(alloc) {
        NameMaterials(objects, &m_Names);
    }

    // The frame of a Frame object with everything below it; null with the failure in `m_hr`.
    D3DXFRAME* LoadFrame(const XObject& o) {
        // Works depth first. A frame that is returned is complete and has no sibling yet; the
        // caller links it. On failure the frame and everything already attached to it are
        // destroyed here, and the caller receives null.
        D3DXFRAME* frame = nullptr;
        if (FAILED(m_hr = m_pAlloc->CreateFrame(o.name.empty() ? nullptr : o.name.c_str(), &frame)) || !frame) {
            // An allocator that reports success but gives no frame is treated as a failure, so
            // that null and a failed `m_hr` go together.
            if (SUCCEEDED(m_hr)) m_hr = E_FAIL;
            return nullptr;
        }
        // The links must be set before anything can fail, because D3DXFrameDestroy follows them
        // and the allocator need not have filled them in.
        frame->pMeshContainer = nullptr;
        frame->pFrameSibling = frame->pFrameFirstChild = nullptr;
        D3DXMatrixIdentity(&frame->TransformationMatrix);
        // Points at the link to fill next, so children are appended in file order without walking
        // the list each time.
        D3DXFRAME** childTail = &frame->pFrameFirstChild;
        for (const XObject& c : o.children) {
            if (c.type == "FrameTransformMatrix") {
                Numbers n(c);
                if (!n.Floats(&frame->TransformationMatrix._11, 16)) m_hr = D3DXERR_INVALIDDATA;
            } else if (c.type == "Frame") {
                // A child that failed has already destroyed itself and is not linked, so the
                // cleanup below does not meet it twice.
                if (D3DXFRAME* child = LoadFrame(c)) {
                    *childTail = child;
                    childTail = &child->pFrameSibling;
                }
            } else if (c.type == "Mesh") {
                AddContainer(c, frame);
            }
            if (FAILED(m_hr)) {
                D3DXFrameDestroy(frame, m_pAlloc);
                return nullptr;
            }
        }
        return frame;
    }

    // Makes the mesh of a Mesh object, from the kept copy when there is one, and appends a
    // container for it to the frame. The result is left in `m_hr`.
    void AddContainer(const XObject& meshObject, D3DXFRAME* frame) {
        ID3DXMesh* mesh = nullptr;
        ID3DXBuffer* adjacency = nullptr;
        ID3DXBuffer* materials = nullptr;
        DWORD numMaterials = 0;
        ID3DXSkinInfo* skin = nullptr;
        const KeptContainerMesh* kept = nullptr;
        if (m_pKeep)
            for (const KeptContainerMesh& k : m_pKeep->made)
                if (k.object == &meshObject && k.options == m_dwOptions) kept = &k;
        if (kept) {
            m_hr = MakeKeptContainerMesh(*kept, m_pDevice, &mesh, &adjacency, &materials, &numMaterials, &skin);
        } else {
            MeshBuilder b;
            b.namedMaterials = m_Names.namedMaterials;
            // The mesh stays in its frame's space: the frame's matrix goes to TransformationMatrix
            // and is not applied to the vertices, unlike in Walk.
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            // Nothing has been allocated yet at this return. The one after MakeMesh needs no
            // release either, as a failed MakeMesh hands out no mesh.
            if (!AddMesh(meshObject, identity, &b)) {
                m_hr = D3DXERR_INVALIDDATA;
                return;
            }
            if (FAILED(m_hr = MakeMesh(b, m_dwOptions, m_pDevice, &adjacency, &materials, &numMaterials, &mesh)))
                return;
            m_hr = MakeSkinInfo(meshObject, b, mesh, &skin);
            // Kept as soon as mesh and skin are complete, before the allocator sees them, so
            // changes it makes to its mesh do not reach the copy.
            if (SUCCEEDED(m_hr) && m_pKeep)
                KeepContainerMesh(meshObject, m_dwOptions, b, mesh, adjacency, skin, &m_pKeep->made);
        }
        if (SUCCEEDED(m_hr)) {
            const D3DXMESHDATA data{D3DXMESHTYPE_MESH, mesh};
            D3DXMESHCONTAINER* container = nullptr;
            m_hr = m_pAlloc->CreateMeshContainer(
                meshObject.name.empty() ? nullptr : meshObject.name.c_str(), &data,
                static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer()), nullptr, numMaterials,
                static_cast<const DWORD*>(adjacency->GetBufferPointer()), skin, &container);
            if (SUCCEEDED(m_hr) && container) {
                // The container goes to the end of the frame's list, which keeps several meshes of
                // a frame in file order.
                container->pNextMeshContainer = nullptr;
                D3DXMESHCONTAINER** tail = &frame->pMeshContainer;
                while (*tail) tail = &(*tail)->pNextMeshContainer;
                *tail = container;
            } else if (SUCCEEDED(m_hr)) {
                // As with CreateFrame, success without an object counts as a failure.
                m_hr = E_FAIL;
            }
        }
        // These are this function's own references, given back on success and failure alike. An
        // allocator that wants to keep the mesh or skin must take a reference of its own.
        if (skin) skin->Release();
        if (materials) materials->Release();
        if (adjacency) adjacency->Release();
        if (mesh) mesh->Release();
    }

    // LoadFrame overwrites this with the result of CreateFrame, so a caller has to look at it
    // before starting another frame or an earlier failure would be lost.
    HRESULT m_hr = S_OK;
    ParsedFile* m_pKeep;

private:
    DWORD m_dwOptions;
    IDirect3DDevice9* m_pDevice;
    ID3DXAllocateHierarchy* m_pAlloc;
    MeshBuilder m_Names;
};

}  // namespace

HRESULT D3DXLoadMeshHierarchyFromXA(const char* fileName, DWORD options, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData*, D3DXFRAME** frameHierarchy,
                                    ID3DXAnimationController** animController) {
    // No animation is read from the file, so the controller is null even on success.
    if (animController) *animController = nullptr;
    if (!fileName || !alloc || !frameHierarchy) return D3DERR_INVALIDCALL;
    *frameHierarchy = nullptr;
    // Holding this pointer to the end of the function keeps the objects and their numbers alive,
    // even if the entry is pushed out of the kept list meanwhile.
    const std::shared_ptr<ParsedFile> parsed = ParsedHierarchyFile(fileName);
    if (!parsed) return D3DXERR_INVALIDDATA;
    const std::vector<XObject>& objects = parsed->objects;
    HierarchyLoader loader(objects, options, device, alloc, parsed.get());
    D3DXFRAME* root = nullptr;
    D3DXFRAME** tail = &root;
    // Meshes outside every frame share one unnamed frame, the first of the top level.
    bool looseMeshes = false;
    for (const XObject& o : objects) looseMeshes = looseMeshes || o.type == "Mesh";
    if (looseMeshes) {
        // The copied meshes still refer to the numbers in `parsed`. Their addresses, though, are
        // those of this temporary object, and the kept meshes are looked up by address.
        XObject holder;
        holder.type = "Frame";
        for (const XObject& o : objects)
            if (o.type == "Mesh") holder.children.push_back(o);
        // The holder's copies live for this load only: their meshes are not kept.
        loader.m_pKeep = nullptr;
        D3DXFRAME* frame = loader.LoadFrame(holder);
        loader.m_pKeep = parsed.get();
        if (frame) {
            *tail = frame;
            tail = &frame->pFrameSibling;
        }
    }
    for (const XObject& o : objects) {
        // Stops when the shared frame above or an earlier frame has failed.
        if (FAILED(loader.m_hr)) break;
        if (o.type != "Frame") continue;
        if (D3DXFRAME* frame = loader.LoadFrame(o)) {
            *tail = frame;
            tail = &frame->pFrameSibling;
        }
    }
    // A file with neither a Frame nor a Mesh at the top level ends here with a null root and is
    // reported as invalid data. After a failure the frames already finished hang on `root` as
    // siblings and are destroyed together.
    if (FAILED(loader.m_hr) || !root) {
        D3DXFrameDestroy(root, alloc);
        return FAILED(loader.m_hr) ? loader.m_hr : D3DXERR_INVALIDDATA;
    }
    *frameHierarchy = root;
    return S_OK;
}

namespace {

// What a mesh file made, kept with the file's bytes: a world reads the same cache files at every
// entry, and the same bytes read again make the same mesh without being tokenised and parsed.
struct KeptMeshFile {
    std::vector<unsigned char> bytes;
    std::shared_ptr<ID3DXMesh> mesh;  // a copy on no device, cloned for each reading
    MeshBuilder materials;            // its materials only
    // The round in which the file was last read; D3DXEndMeshFileRound drops the entry by it.
    unsigned lastRound = 0;
};

// State shared by every call of D3DXLoadMeshFromXA. The name is used exactly as given, so two
// spellings of one path make two entries.
struct KeptMeshFiles {
    std::map<std::string, KeptMeshFile> byName;  // by the name the file was read by
    unsigned round = 0;
    // Set by each load that could read its file, and cleared when the round ends.
    bool readInRound = false;
};

KeptMeshFiles& Kept() {
    static KeptMeshFiles kept;
    return kept;
}

// Failing to keep a mesh is not an error: the loaded mesh is already the caller's, and the next
// load simply parses the file again.
void Keep(const std::string& name, std::vector<unsigned char>&& bytes, const MeshBuilder& b, ID3DXMesh* mesh) {
    ID3DXMesh* copy = nullptr;
    if (FAILED(mesh->CloneMesh(mesh->GetOptions(), DeclarationOf(mesh).data(), nullptr, &copy))) return;
    KeptMeshFile k;
    k.bytes = std::move(bytes);
    k.mesh.reset(copy, [](ID3DXMesh* m) { m->Release(); });
    k.materials.materials = b.materials;
    k.lastRound = Kept().round;
    Kept().byName[name] = std::move(k);
}

HRESULT MakeKeptMesh(const KeptMeshFile& k, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                     ID3DXBuffer** materials, DWORD* numMaterials, ID3DXMesh** mesh) {
    // The options come from this call and not from the load that made the copy, so the need for
    // 32-bit indices has to be checked again.
    if (k.mesh->GetNumVertices() > 0xFFFF) options |= D3DXMESH_32BIT;
    ID3DXMesh* out = nullptr;
    if (FAILED(k.mesh->CloneMesh(options, DeclarationOf(k.mesh.get()).data(), device, &out))) return E_OUTOFMEMORY;
    return FinishMesh(out, k.materials, adjacency, materials, numMaterials, mesh);
}

}  // namespace

HRESULT D3DXLoadMeshFromXA(const char* fileName, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** adjacency,
                           ID3DXBuffer** materials, ID3DXBuffer** effectInstances, DWORD* numMaterials,
                           ID3DXMesh** mesh) {
    if (!fileName || !mesh) return D3DERR_INVALIDCALL;
    if (effectInstances) *effectInstances = nullptr;
    // The file is read every time: only the same bytes give the kept mesh.
    auto& kept = Kept().byName;
    // Looked up once and used on both paths. On a match the kept mesh is cloned; otherwise the
    // stale entry is erased through this iterator, which must not be used after that.
    const auto it = kept.find(fileName);
    if (it != kept.end() && FileHolds(fileName, it->second.bytes)) {
        Kept().readInRound = true;
        it->second.lastRound = Kept().round;
        return MakeKeptMesh(it->second, options, device, adjacency, materials, numMaterials, mesh);
    }
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(fileName, &bytes)) return D3DXERR_INVALIDDATA;
    Kept().readInRound = true;
    // Dropped before parsing, so if the new content turns out invalid no mesh of the old content
    // stays behind.
    if (it != kept.end()) kept.erase(it);
    // These objects refer to the numbers in `tokens`, and the builder's named materials point into
    // the objects, so all three have to stay until MakeMesh is done.
    std::vector<XObject> objects;
    TokenList tokens;
    if (!ParseObjects(bytes, &tokens, &objects)) return D3DXERR_INVALIDDATA;
    MeshBuilder b;
    NameMaterials(objects, &b);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // All meshes of the file, with their frames' matrices applied, end up in the one builder and
    // so in one mesh.
    for (const XObject& o : objects)
        if (!Walk(o, identity, &b)) return D3DXERR_INVALIDDATA;
    const HRESULT hr = MakeMesh(b, options, device, adjacency, materials, numMaterials, mesh);
    if (SUCCEEDED(hr)) Keep(fileName, std::move(bytes), b, *mesh);
    return hr;
}

void D3DXEndMeshFileRound() {
    KeptMeshFiles& k = Kept();
    // A round without a single file read does not count, so repeated calls do not age the entries.
    if (!k.readInRound) return;
    k.readInRound = false;
    // An entry last read in round 3 is still kept when the round becomes 7, as 3 + 4 < 7 is false,
    // and is dropped when it becomes 8.
    ++k.round;
    // A round is a world start: what the last four read (two worlds and the world passed through
    // between them, as a race and the front end between two races) is kept.
    std::erase_if(k.byName, [&](const auto& entry) { return entry.second.lastRound + 4 < k.round; });
}

void D3DXReleaseMeshFiles() {
    // Meshes already given out are clones and are not affected. A hierarchy load in progress holds
    // its own reference to its file.
    Kept().byName.clear();
    KeptHierarchyFiles().clear();
}

// Writes the mesh so that AddMesh can read it back. Vertices may come back in another order, since
// the reader numbers them as the faces use them and leaves out those no face uses. The adjacency
// and effect instances are not written.
HRESULT D3DXSaveMeshToXA(const char* fileName, ID3DXMesh* mesh, const DWORD*, const D3DXMATERIAL* materials,
                         const D3DXEFFECTINSTANCE*, DWORD numMaterials, DWORD format) {
    if (!fileName || !mesh) return D3DERR_INVALIDCALL;
    D3DVERTEXELEMENT9 decl[MAXD3DDECLLENGTH];
    mesh->GetDeclaration(decl);
    const DWORD stride = mesh->GetNumBytesPerVertex();
    const DWORD vertexCount = mesh->GetNumVertices(), faceCount = mesh->GetNumFaces();
    const D3DVERTEXELEMENT9* position = nullptr;
    const D3DVERTEXELEMENT9* normal = nullptr;
    std::vector<D3DVERTEXELEMENT9> extras;
    for (int i = 0; i < MAXD3DDECLLENGTH && decl[i].Stream != 0xFF; ++i) {
        // The first FLOAT3 position and the first FLOAT3 normal get objects of their own. Every
        // other element of a supported type, texture coordinates included, goes into DeclData; an
        // unsupported type is left out.
        if (decl[i].Usage == D3DDECLUSAGE_POSITION && decl[i].Type == D3DDECLTYPE_FLOAT3 && !position)
            position = &decl[i];
        else if (decl[i].Usage == D3DDECLUSAGE_NORMAL && decl[i].Type == D3DDECLTYPE_FLOAT3 && !normal)
            normal = &decl[i];
        else if (ElementSize(decl[i].Type) != 0)
            extras.push_back(decl[i]);
    }
    if (!position) return D3DERR_INVALIDCALL;

    unsigned char* v = nullptr;
    mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
    void* idx = nullptr;
    mesh->LockIndexBuffer(D3DLOCK_READONLY, &idx);
    DWORD* attributes = nullptr;
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes);
    // The index buffer's width follows the mesh's own options, as it does when MakeMesh fills it.
    const bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
    auto index = [&](size_t i) -> uint32_t {
        return wide ? static_cast<const uint32_t*>(idx)[i] : static_cast<const uint16_t*>(idx)[i];
    };
    auto floats = [&](const D3DVERTEXELEMENT9& e, UINT count) {
        std::vector<float> out;
        for (DWORD i = 0; i < vertexCount; ++i) {
            const float* f = reinterpret_cast<const float*>(v + static_cast<size_t>(i) * stride + e.Offset);
            out.insert(out.end(), f, f + count);
        }
        return out;
    };
    // The braces make a list with the single entry `faceCount`, not that many zeros. Two triangles
    // then give 2, 3,a,b,c, 3,d,e,f, where each 3 is a corner count. The same list serves the
    // normals, as every vertex has its own normal under the same index.
    std::vector<uint32_t> faceList{faceCount};
    for (DWORD f = 0; f < faceCount; ++f)
        faceList.insert(faceList.end(), {3u, index(f * 3), index(f * 3 + 1), index(f * 3 + 2)});

    // Any format other than text is written as binary.
    Emitter out(format != D3DXF_FILEFORMAT_TEXT);
    out.Open("Mesh");
    out.Integers({vertexCount});
    out.Floats(floats(*position, 3));
    out.Integers(faceList);
    if (normal) {
        out.Open("MeshNormals");
        out.Integers({vertexCount});
        out.Floats(floats(*normal, 3));
        out.Integers(faceList);
        out.Close();
    }
    if (numMaterials > 0 && materials) {
        out.Open("MeshMaterialList");
        std::vector<uint32_t> list{numMaterials, faceCount};
        // AddMesh refuses a material index that is not below the count, so an attribute without a
        // material is written as 0.
        for (DWORD f = 0; f < faceCount; ++f) list.push_back(attributes[f] < numMaterials ? attributes[f] : 0);
        out.Integers(list);
        for (DWORD m = 0; m < numMaterials; ++m) {
            const D3DMATERIAL9& mat = materials[m].MatD3D;
            out.Open("Material");
            // The order ReadMaterial expects. The alpha of specular and emissive has no place in
            // the object and comes back as 1.
            out.Floats({mat.Diffuse.r, mat.Diffuse.g, mat.Diffuse.b, mat.Diffuse.a, mat.Power, mat.Specular.r,
                        mat.Specular.g, mat.Specular.b, mat.Emissive.r, mat.Emissive.g, mat.Emissive.b});
            if (materials[m].pTextureFilename) {
                out.Open("TextureFilename");
                out.String(materials[m].pTextureFilename);
                out.Close();
            }
            out.Close();
        }
        out.Close();
    }
    if (!extras.empty()) {
        out.Open("DeclData");
        // Again one entry, the number of elements, and not a vector of that size.
        std::vector<uint32_t> list{static_cast<uint32_t>(extras.size())};
        UINT perVertex = 0;
        for (const D3DVERTEXELEMENT9& e : extras) {
            // The element's offset is not written: the reader rebuilds it by adding up the sizes
            // in this order, so the values below have to follow the same order without gaps.
            list.insert(list.end(), {e.Type, e.Method, e.Usage, e.UsageIndex});
            perVertex += ElementSize(e.Type) / 4;
        }
        list.push_back(vertexCount * perVertex);
        for (DWORD i = 0; i < vertexCount; ++i)
            for (const D3DVERTEXELEMENT9& e : extras)
                for (UINT k = 0; k < ElementSize(e.Type) / 4; ++k) {
                    uint32_t bits;
                    // Copied as bits, so that floats, colours and packed bytes can all be written
                    // as unsigned integers, which Numbers::Dword reads back exactly.
                    std::memcpy(&bits, v + static_cast<size_t>(i) * stride + e.Offset + k * 4, 4);
                    list.push_back(bits);
                }
        out.Integers(list);
        out.Close();
    }
    out.Close();
    // The locks are held until here because the lists were read straight from the locked memory.
    // The file itself is written afterwards from the Emitter's own buffer.
    mesh->UnlockAttributeBuffer();
    mesh->UnlockIndexBuffer();
    mesh->UnlockVertexBuffer();
    return out.Save(fileName) ? S_OK : E_FAIL;
}
