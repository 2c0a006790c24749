#ifndef ZEL_XML_INI_H
#define ZEL_XML_INI_H

// INI-style configuration text, kept as one string and edited in place.
//
// There is no parsed model: every lookup scans the text from its start, and
// every edit changes only the bytes of one value (or inserts one line or one
// section), so that comments, blank lines, order, other keys and line endings
// are written back exactly as they were read. The text ends at its first
// zero byte.
//
// Grammar, as the scanner reads it:
// - a section header is a line of optional blanks, "[", the name (directly
//   after the "["), a blank or "]" directly after the name, and a "]" later
//   on the same line;
// - a key line starts in the first column with a letter or digit; the name is
//   followed directly by a blank or "=", and only blanks may come before the
//   "=";
// - a section's keys run up to the next line that starts with "[" or "]";
// - the value is the rest of the line without surrounding blanks; a ";" at
//   its start, or directly after a blank, ends it (that one blank is dropped);
// - names compare ignoring case and may match the tail of a longer name;
//   the first match in text order wins.

#include "util/zel_string.h"

class CZelIni : public CZelString<char> {
public:
    CZelIni();

    // 1 when the file was read; 0 for a null path. A file that cannot be
    // opened raises -14, one that is no regular file or cannot be read -16,
    // one too large to hold -10; the text is then kept as it was.
    int Load(const char* path);
    // 1 when the whole text was written; 0 for a null path. A new file that
    // cannot be made raises -14, one that cannot be written or put in the
    // old one's place -15 (the old file is then as it was).
    int Save(const char* path) const;

    int GetInt(const char* section, const char* key, int defaultValue) const;
    // Sets `out` to the value, or to `defaultValue` (empty for null) when the
    // key is missing, and returns its text.
    const char* GetText(const char* section, const char* key, const char* defaultValue,
                        CZelString<char>& out) const;
    // 1 when the value was written; 0 (text unchanged) for a null or
    // unfindable name, for texts that would break the line and for texts
    // that would read back as others: blanks at either end, a ";" at the
    // start or after a blank.
    int SetInt(const char* section, const char* key, int value);
    int SetText(const char* section, const char* key, const char* text);

    // One lookup. Result 1: `*value` is the value and `*length` its length.
    // Result 0 with `*value` set: the section exists and `*value` is where the
    // key is to be inserted. Result 0 with `*value` null: no such section.
    int _Parse(const char* section, const char* key, char** value, unsigned* length) const;

    // --- scanner routines; each moves `*p` forward and never reads at or
    // past `end`. Set patterns: a plain character stands for itself, "%a"
    // for any letter, "%n" for any digit, "%%" for "%", "%*" for any
    // character. A null set is never tested.

    static int IsOneOf(char c, const char* set, unsigned setLen);
    // Moves to `ch`, passing over only characters whose membership in `set`
    // equals `inSet`; returns its position and leaves `*p` after it, or null.
    static char* FindChar(char** p, const char* end, char ch, const char* set, unsigned setLen, int inSet);
    // With `stopInSet` 0 skips members of `set`, with 1 non-members; returns
    // `*p`, or null at the end.
    static char* SkipChars(char** p, const char* end, const char* set, unsigned setLen, int stopInSet);
    // Looks for `str` (ignoring case) at the positions whose membership in
    // `validSet` equals `validIn` and in `termSet` equals `termIn`, stepping
    // over characters whose membership in `skipSet` differs from `skipIn`.
    // After a match `*p` is past it, and with a `termSet` the next character
    // must be one whose membership differs from `termIn`. Returns the match
    // or null.
    static char* FindString(char** p, const char* end, const char* str, const char* skipSet, unsigned skipLen,
                            int skipIn, const char* termSet, unsigned termLen, int termIn, const char* validSet,
                            unsigned validLen, int validIn);
    // Skips characters whose membership in `trimSet` differs from `trimIn`,
    // then takes characters up to the first one whose membership in
    // `stopSet` differs from `stopIn` (or the end). Returns the start and
    // sets `*length` without trailing trim characters.
    static char* GetStringTrim(char** p, const char* end, const char* trimSet, unsigned trimLen, int trimIn,
                               const char* stopSet, unsigned stopLen, int stopIn, unsigned* length);

private:
    // From a line start: the next "[" that only blanks precede on its line,
    // with `*p` after it; null (and `*p` at the end) when there is none.
    // The same as testing every line with FindChar for "[" over " \t[".
    static char* _NextHeader(char** p, const char* end);
    const char* _Begin() const { return static_cast<const CZelString<char>&>(*this).GetPtr(); }
};

#endif
