/*
 * Turns the text of a .npy header into an npy_header in two stages. A recursive descent parser
 * reads the text into a tree of literals, moving one cursor through it and recording where values
 * were written; parse_npy_header then picks the three expected keys out of the tree and checks
 * their kinds. Size, NUL bytes and, for version 3, the encoding are checked before parsing starts.
 * The recorded offsets index the raw text, so messages can quote a value as written. A refusal is
 * thrown as run_error, and no partial header is returned.
 */
#include "npy_header.hpp"

#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "errors.hpp"

namespace ormel::host {

namespace {

// The literals numpy's parser turns a header into, as far as a header can hold them. Anything a
// Python literal may be besides (floats, complex numbers, sets) is kept only as "other": no
// header that holds one where it counts is a signal.
struct literal {
    // The kind decides which of the other fields mean anything. Reading a float as other instead
    // of failing leaves the refusal to the place that needs an integer: a shape of (4.0,) parses
    // and is then refused for its item's kind.
    enum kind_t { string, integer, boolean, none, other, tuple, list, dict } kind = other;
    std::string text;          // a string's value
    bool negative = false;     // an integer's sign
    bool too_large = false;    // an integer past 64 bits
    std::uint64_t number = 0;  // an integer's magnitude, a boolean's 0 or 1
    std::vector<literal> items;
    std::vector<std::pair<literal, literal>> entries;  // a dictionary, last value of each key
    // Byte offsets, end exclusive, set by value(). After a string or number the end may lie past
    // trailing blanks, since those readers look ahead for what follows.
    std::size_t begin = 0, end = 0;                    // where it is written
};

// Good for one parse, as the cursor is not reset. It keeps references to the name and the text, so
// both must outlive it.
class parser {
public:
    parser(const std::string& name, const std::string& text, int major) : name_(name), s_(text), major_(major) {}

    literal parse() {
        // The parser is given the text with leading spaces and tabs removed.
        while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t')) ++at_;
        skip_lines();
        literal v = value();
        // numpy pads a header with spaces and ends it with a line break. Both pass here, the
        // spaces because this call has not yet met a line break.
        if (skip_lines()) fail("text after the dictionary");
        return v;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw run_error(name_ + ": .npy header is not a Python literal numpy reads (" + what + " at byte " +
                        std::to_string(at_) + ")");
    }

    // Outside brackets the text is lines: blank and comment lines count for nothing, and a line
    // that starts with blanks is an indentation numpy's parser refuses, even with nothing after
    // them. Answers whether a value follows.
    bool skip_lines() {
        // Until this call has passed a line break, blanks are spacing and not indentation. After a
        // value, two blanks and then a line break pass, while a line break and then two blanks
        // fail with column 2.
        bool new_line = false;
        int column = 0;
        for (;;) {
            if (at_ >= s_.size()) {
                if (new_line && column > 0) fail("unexpected indentation");
                return false;
            }
            const char c = s_[at_];
            if (c == ' ') {
                ++column;
            } else if (c == '\t') {
                column = (column / 8 + 1) * 8;
            } else if (c == '\f') {
                column = 0;
            } else if (c == '\n' || c == '\r') {
                new_line = true;
                column = 0;
            } else if (c == '#') {
                while (at_ + 1 < s_.size() && s_[at_ + 1] != '\n' && s_[at_ + 1] != '\r') ++at_;
            } else if (c == '\\' && at_ + 1 < s_.size() && s_[at_ + 1] == '\n') {
                // Steps onto the line break, which the shared increment below then passes, so
                // new_line and column stay as they were: a continued line is still the same line.
                ++at_;
                if (at_ + 1 == s_.size()) fail("a line continued past the end");
            } else {
                if (new_line && column > 0) fail("unexpected indentation");
                return true;
            }
            ++at_;
        }
    }

    // Blanks, line breaks (a value in brackets may span lines), comments and line continuations.
    void skip() {
        // No column is kept, since indentation has no meaning inside brackets. A backslash without
        // a line break after it stops the loop and is left to the caller.
        while (at_ < s_.size()) {
            const char c = s_[at_];
            if (c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r') {
                ++at_;
            } else if (c == '#') {
                while (at_ < s_.size() && s_[at_] != '\n' && s_[at_] != '\r') ++at_;
            } else if (c == '\\' && at_ + 1 < s_.size() && s_[at_ + 1] == '\n') {
                at_ += 2;
            } else {
                return;
            }
        }
    }

    bool next_is(char c) {
        skip();
        return at_ < s_.size() && s_[at_] == c;
    }

    void expect(char c) {
        if (!next_is(c)) fail(std::string("expected '") + c + "'");
        ++at_;
    }

    // Picks the reader from the first character; the reader starts on that character and leaves
    // at_ after the value. Nested brackets recurse through here, and a level uses up at least one
    // byte, so npy_max_header_size also bounds the depth.
    literal value() {
        skip();
        if (at_ >= s_.size()) fail("the text ends before a value");
        const std::size_t begin = at_;
        literal v;
        const char c = s_[at_];
        if (c == '{') {
            v = braces();
        } else if (c == '(') {
            v = parentheses();
        } else if (c == '[') {
            ++at_;
            v.kind = literal::list;
            v.items = sequence(']');
            ++at_;
        } else if (c == '\'' || c == '"' || ((c == 'u' || c == 'U' || c == 'r' || c == 'R') && quote_after(1))) {
            // A prefix letter counts when a quote follows it at once. A bytes literal such as b'x'
            // goes to name() instead and is refused there.
            v = strings();
        } else if (c == '+' || c == '-' || (c >= '0' && c <= '9') || c == '.') {
            v = signed_number();
        } else if (is_name_start(c)) {
            v = name();
        } else {
            fail("unexpected character");
        }
        // Set last, over whatever an inner call recorded: for (3), parentheses() hands back the
        // literal 3, and its span is widened here to take in the brackets.
        v.begin = begin;
        v.end = at_;
        return v;
    }

    bool quote_after(std::size_t n) const { return at_ + n < s_.size() && (s_[at_ + n] == '\'' || s_[at_ + n] == '"'); }

    static bool is_name_start(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
    }
    static bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

    literal name() {
        const std::size_t begin = at_;
        while (at_ < s_.size() && is_name_char(s_[at_])) ++at_;
        const std::string word = s_.substr(begin, at_ - begin);
        literal v;
        if (word == "True" || word == "False") {
            v.kind = literal::boolean;
            v.number = word == "True" ? 1 : 0;
        } else if (word == "None") {
            v.kind = literal::none;
        } else {
            // Back to the start of the word, so that the byte in the message points at it.
            at_ = begin;
            fail("a name that is not a literal");
        }
        return v;
    }

    // Items up to `close`, commas between and optionally after; leaves at_ on the closer.
    std::vector<literal> sequence(char close) {
        std::vector<literal> items;
        while (!next_is(close)) {
            items.push_back(value());
            if (next_is(close)) break;
            expect(',');
        }
        return items;
    }

    literal parentheses() {
        // () is an empty tuple, (3) is the integer 3 and (3,) a tuple of one, so a shape written
        // (3) is later refused.
        ++at_;
        literal v;
        v.kind = literal::tuple;
        if (next_is(')')) {
            ++at_;
            return v;
        }
        literal first = value();
        if (next_is(')')) {
            ++at_;
            return first;  // parentheses around a value make no tuple
        }
        expect(',');
        v.items.push_back(std::move(first));
        std::vector<literal> rest = sequence(')');
        ++at_;
        for (literal& item : rest) v.items.push_back(std::move(item));
        return v;
    }

    // Tuples, floats and other kinds without a rule here match nothing, and neither do integers
    // past 64 bits, whose magnitudes have wrapped. Equal ones stay separate entries; at the top
    // level a key that is not a string is refused anyway.
    static bool same_key(const literal& a, const literal& b) {
        if (a.kind == literal::string || b.kind == literal::string) return a.kind == b.kind && a.text == b.text;
        // Integers and booleans are keys by value (True is the key 1).
        const bool a_number = a.kind == literal::integer || a.kind == literal::boolean;
        const bool b_number = b.kind == literal::integer || b.kind == literal::boolean;
        if (a_number && b_number)
            return !a.too_large && !b.too_large && a.number == b.number && (a.negative == b.negative || a.number == 0);
        return a.kind == literal::none && b.kind == literal::none;
    }

    literal braces() {
        ++at_;
        literal v;
        v.kind = literal::dict;
        if (next_is('}')) {
            ++at_;
            return v;
        }
        // A set and a dictionary look alike until after the first value, so it is read before
        // choosing. A set is still parsed to its end, so that bad syntax in it is refused.
        literal first = value();
        if (!next_is(':')) {
            // A set: never part of a signal's header.
            std::vector<literal> rest;
            if (next_is(',')) {
                ++at_;
                rest = sequence('}');
            }
            expect('}');
            literal set;
            set.kind = literal::other;
            return set;
        }
        for (literal key = std::move(first);;) {
            expect(':');
            if (key.kind == literal::list || key.kind == literal::dict) fail("a key that cannot be a key");
            literal item = value();
            // {'shape': (3,), 'shape': (4,)} leaves one entry holding (4,), so parse_npy_header
            // does not meet the same string key twice.
            bool replaced = false;
            for (auto& entry : v.entries)
                if (same_key(entry.first, key)) {
                    entry.second = std::move(item);  // a later value of a key replaces the earlier one
                    replaced = true;
                    break;
                }
            if (!replaced) v.entries.emplace_back(std::move(key), std::move(item));
            if (next_is('}')) break;
            expect(',');
            // Accepts the comma numpy writes after the last entry; without this test value() would
            // be handed the closing brace and fail.
            if (next_is('}')) break;
            key = value();
        }
        ++at_;
        return v;
    }

    // Adjacent string literals are one string.
    literal strings() {
        // '<' 'f8' reads as <f8. Blanks after a part must be skipped to see whether another part
        // follows.
        literal v;
        v.kind = literal::string;
        do {
            v.text += one_string();
            skip();
        } while (at_ < s_.size() &&
                 (s_[at_] == '\'' || s_[at_] == '"' ||
                  ((s_[at_] == 'u' || s_[at_] == 'U' || s_[at_] == 'r' || s_[at_] == 'R') && quote_after(1))));
        return v;
    }

    // Appends cp as UTF-8: 0xe9 becomes the bytes c3 a9. cp must not exceed 0x10ffff; two or four
    // hex digits and octal escapes cannot reach that far, and one_string() checks the eight-digit
    // form.
    static void put_code_point(std::string& out, unsigned long cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }

    unsigned long hex_digits(int count) {
        unsigned long cp = 0;
        for (int i = 0; i < count; ++i) {
            // strchr also finds the terminating NUL of its list, hence the separate test for that
            // byte.
            if (at_ >= s_.size() || std::strchr("0123456789abcdefABCDEF", s_[at_]) == nullptr || s_[at_] == '\0')
                fail("a truncated escape");
            const char h = s_[at_++];
            cp = cp * 16 + static_cast<unsigned long>(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
        }
        return cp;
    }

    std::string one_string() {
        bool raw = false;
        // Needs no bounds test: the caller has seen a quote here or right after one prefix letter.
        while (s_[at_] != '\'' && s_[at_] != '"') {
            raw = raw || s_[at_] == 'r' || s_[at_] == 'R';
            ++at_;
        }
        const char quote = s_[at_];
        const bool triple = at_ + 2 < s_.size() && s_[at_ + 1] == quote && s_[at_ + 2] == quote;
        at_ += triple ? 3 : 1;
        std::string out;
        for (;;) {
            if (at_ >= s_.size()) fail("a string that is not closed");
            const char c = s_[at_];
            if (c == quote && (!triple || (at_ + 2 < s_.size() && s_[at_ + 1] == quote && s_[at_ + 2] == quote))) {
                at_ += triple ? 3 : 1;
                return out;
            }
            // An escaped line break does not get here, as the backslash below takes the next
            // character with it.
            if ((c == '\n' || c == '\r') && !triple) fail("a string that is not closed on its line");
            ++at_;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= s_.size()) fail("a string that is not closed");
            const char e = s_[at_++];
            // In a raw string the backslash stays in the text but still keeps a quote after it
            // from closing the string.
            if (raw) {
                out += '\\';
                out += e;
                continue;
            }
            switch (e) {
                case '\n': break;
                case '\\': out += '\\'; break;
                case '\'': out += '\''; break;
                case '"': out += '"'; break;
                case 'a': out += '\a'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'v': out += '\v'; break;
                case 'x': put_code_point(out, hex_digits(2)); break;
                case 'u': put_code_point(out, hex_digits(4)); break;
                case 'U': {
                    const unsigned long cp = hex_digits(8);
                    if (cp > 0x10ffff) fail("an escape past the code points");
                    put_code_point(out, cp);
                    break;
                }
                case 'N': fail("a named character escape");
                default:
                    if (e >= '0' && e <= '7') {
                        // One to three octal digits: 101 gives 64 + 1 = 65, the letter A. The
                        // largest, 777, is 511, which is written as two bytes.
                        unsigned long cp = static_cast<unsigned long>(e - '0');
                        for (int i = 0; i < 2 && at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '7'; ++i)
                            cp = cp * 8 + static_cast<unsigned long>(s_[at_++] - '0');
                        put_code_point(out, cp);
                    } else {
                        // Python keeps an unknown escape as it is written.
                        out += '\\';
                        out += e;
                    }
            }
        }
    }

    literal signed_number() {
        bool negative = false;
        const char c = s_[at_];
        if (c == '+' || c == '-') {
            negative = c == '-';
            ++at_;
            skip();
            // One sign on a number literal; a sign on anything else is an expression.
            if (at_ >= s_.size() || !((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.'))
                fail("a sign on no number");
        }
        literal v = number();
        // Zero loses its sign, so -0 in a shape does not count as negative. The sign of a float is
        // dropped, as nothing reads it.
        if (v.kind == literal::integer) v.negative = negative && v.number != 0;
        // Version 1 and 2 headers may come from Python 2, whose long integers end in L.
        if (major_ <= 2) {
            // Looks ahead with its own index, so that at_ moves just when an L is found that does
            // not begin a longer word.
            std::size_t i = at_;
            while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t' || s_[i] == '\f')) ++i;
            if (i < s_.size() && s_[i] == 'L' && (i + 1 == s_.size() || !is_name_char(s_[i + 1]))) at_ = i + 1;
        }
        skip();
        if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-' || s_[at_] == '*' || s_[at_] == '/'))
            fail("an expression");
        return v;
    }

    // A run of digits with single underscores between them; answers false when there is none.
    bool digits(const char* allowed, std::string& out) {
        const std::size_t begin = at_;
        while (at_ < s_.size() && s_[at_] != '\0' && std::strchr(allowed, s_[at_]) != nullptr) {
            out += s_[at_++];
            // An underscore is passed when a digit follows it: 1_000 gives 1000. In 1__0 the run
            // stops at the first underscore, which number() then refuses as malformed.
            if (at_ + 1 < s_.size() && s_[at_] == '_' && std::strchr(allowed, s_[at_ + 1]) != nullptr &&
                s_[at_ + 1] != '\0')
                ++at_;
        }
        return at_ > begin;
    }

    literal number() {
        literal v;
        std::string text;
        const char* const decimal = "0123456789";
        if (s_[at_] == '0' && at_ + 1 < s_.size() && std::strchr("xXoObB", s_[at_ + 1]) != nullptr &&
            s_[at_ + 1] != '\0') {
            const char base_letter = static_cast<char>(s_[at_ + 1] | 0x20);
            at_ += 2;
            if (at_ < s_.size() && s_[at_] == '_') ++at_;
            const char* allowed = base_letter == 'x'   ? "0123456789abcdefABCDEF"
                                  : base_letter == 'o' ? "01234567"
                                                       : "01";
            if (!digits(allowed, text)) fail("a number without digits");
            const unsigned base = base_letter == 'x' ? 16 : base_letter == 'o' ? 8 : 2;
            v.kind = literal::integer;
            for (char d : text) {
                const unsigned digit =
                    d <= '9' ? static_cast<unsigned>(d - '0') : static_cast<unsigned>((d | 0x20) - 'a' + 10);
                // Tested before the multiplication, which would wrap silently. Reading goes on
                // after an overflow, so the rest of the text is still checked.
                if (v.number > (UINT64_MAX - digit) / base) v.too_large = true;
                v.number = v.number * base + digit;
            }
        } else {
            const bool whole = digits(decimal, text);
            // Set by a point, an exponent or an imaginary suffix, so 1e3 is not an integer here
            // even though its value is whole.
            bool fraction = false;
            if (at_ < s_.size() && s_[at_] == '.') {
                ++at_;
                std::string rest;
                fraction = true;
                if (!digits(decimal, rest) && !whole) fail("a number without digits");
            }
            if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
                ++at_;
                if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
                std::string exponent;
                if (!digits(decimal, exponent)) fail("an exponent without digits");
                fraction = true;
            }
            if (at_ < s_.size() && (s_[at_] == 'j' || s_[at_] == 'J')) {
                ++at_;
                fraction = true;
            }
            if (fraction) {
                v.kind = literal::other;
            } else {
                // 007 is refused while 00 is zero. The test is kept to integers because 01.5 is a
                // valid float.
                if (text.size() > 1 && text[0] == '0' && text.find_first_not_of('0') != std::string::npos)
                    fail("a decimal number with a leading zero");
                v.kind = literal::integer;
                for (char d : text) {
                    const auto digit = static_cast<std::uint64_t>(d - '0');
                    // With 1844674407370955161 read so far, a 5 gives exactly UINT64_MAX and
                    // passes; a 6 sets too_large.
                    if (v.number > (UINT64_MAX - digit) / 10) v.too_large = true;
                    v.number = v.number * 10 + digit;
                }
            }
        }
        // Catches what the digits stopped at, such as the 2 in 0b12 or the letters in 12ab. An L
        // passes in versions 1 and 2 and is consumed by signed_number().
        if (at_ < s_.size() && is_name_char(s_[at_]) && !(major_ <= 2 && s_[at_] == 'L')) fail("a malformed number");
        return v;
    }

    const std::string& name_;
    const std::string& s_;
    int major_;
    std::size_t at_ = 0;
};

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // How many bytes follow the first one, read from its leading bits; 4 marks a byte that
        // cannot start a character.
        std::size_t n = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xe ? 2 : (c >> 3) == 0x1e ? 3 : 4;
        // c0 and c1 could begin nothing but overlong forms of ASCII. The last test refuses a
        // character cut off by the end of the text.
        if (n == 4 || (n > 0 && c < 0xc2) || i + n >= s.size() + (n == 0 ? 1 : 0)) return false;
        unsigned long cp = n == 0 ? c : c & (0x3f >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (t & 0x3f);
        }
        // Refuses forms longer than needed (e0 80 80 decodes to 0, below 0x800), values past
        // 0x10ffff, and surrogates.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp < 0xe000))
            return false;
        i += n + 1;
    }
    return true;
}

// Header text in a message: bounded, and any byte that is not printable ASCII shown by its code.
std::string shown(const std::string& text) {
    // Counts source bytes: 80 are shown whole, 81 become 77 and three dots. A byte shown by its
    // code takes four characters, so the result may reach 320.
    const bool cut = text.size() > 80;
    std::string out;
    for (const char c : text.substr(0, cut ? 77 : 80)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", u);
            out += code;
        } else {
            out += c;
        }
    }
    return cut ? out + "..." : out;
}

}  // namespace

npy_header parse_npy_header(const std::string& name, const std::string& raw, int major_version) {
    if (raw.size() > npy_max_header_size)
        throw run_error(name + ": .npy header of " + std::to_string(raw.size()) + " bytes, more than the " +
                        std::to_string(npy_max_header_size) + " numpy reads");
    if (raw.find('\0') != std::string::npos) throw run_error(name + ": .npy header holds a NUL byte");
    // Versions 1 and 2 are latin-1, where any byte is a character, so there is no encoding to
    // check.
    if (major_version == 3 && !valid_utf8(raw)) throw run_error(name + ": .npy header is not UTF-8");
    // The pointers taken below refer into this tree, so it must stay alive and unchanged until the
    // function returns.
    const literal top = parser(name, raw, major_version).parse();
    if (top.kind != literal::dict) throw run_error(name + ": .npy header is not a dictionary");
    const literal *descr = nullptr, *fortran = nullptr, *shape = nullptr;
    for (const auto& [key, value] : top.entries) {
        const char* const known[] = {"descr", "fortran_order", "shape"};
        const literal** slots[] = {&descr, &fortran, &shape};
        bool found = false;
        for (int k = 0; k < 3; ++k)
            if (key.kind == literal::string && key.text == known[k]) {
                *slots[k] = &value;
                found = true;
            }
        if (!found)
            throw run_error(name + ": .npy header holds the key " + shown(raw.substr(key.begin, key.end - key.begin)) +
                            "; expected exactly 'descr', 'fortran_order' and 'shape'");
    }
    if (descr == nullptr) throw run_error(name + ": .npy header without descr");
    if (fortran == nullptr) throw run_error(name + ": .npy header without fortran_order");
    if (shape == nullptr) throw run_error(name + ": .npy header without shape");
    npy_header h;
    h.descr_text = shown(raw.substr(descr->begin, descr->end - descr->begin));
    h.shape_text = shown(raw.substr(shape->begin, shape->end - shape->begin));
    // A descr of another kind is not refused here: descr stays empty, descr_is_string stays false,
    // and descr_text still shows what was written.
    if (descr->kind == literal::string) {
        h.descr = descr->text;
        h.descr_is_string = true;
    }
    if (fortran->kind != literal::boolean)
        throw run_error(name + ": .npy fortran_order " +
                        shown(raw.substr(fortran->begin, fortran->end - fortran->begin)) + " is not True or False");
    h.fortran_order = fortran->number == 1;
    if (shape->kind != literal::tuple)
        throw run_error(name + ": .npy shape " + h.shape_text + ", expected one dimension (N,)");
    // A tuple of any length passes, and () leaves the shape empty. Negative and oversized entries
    // are flagged, not refused: (-5,) stores 5 with shape_has_negative set, and a number past 64
    // bits stores a wrapped value, so the flags must be read before the entries.
    for (const literal& item : shape->items) {
        // numpy's header check counts True as an integer, its reading then refuses it.
        if (item.kind != literal::integer)
            throw run_error(name + ": .npy shape " + h.shape_text + " is not a tuple of integers");
        h.shape.push_back(item.number);
        h.shape_has_negative = h.shape_has_negative || item.negative;
        h.shape_too_large = h.shape_too_large || item.too_large;
    }
    return h;
}

}  // namespace ormel::host
