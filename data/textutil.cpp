// Text helpers: tokenizers over a caller's cursor, symbol-expression words,
// bounded copies, wildcard matching and XML element search.
#include "data/textutil.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Works like strtok but keeps its position in the caller's cursor, so several scans can run side
// by side; e.g. the cursor at "  ab,c" with delims " ," returns "ab", writes a NUL over the comma
// and leaves the cursor at "c".
char *next_token(char **cursor, const char *delims) {
  if (!cursor || !*cursor) return nullptr;
  char *p = *cursor;
  p += strspn(p, delims);
  // Only delimiters were left, so the cursor is parked on the terminator and later calls keep
  // returning null.
  if (!*p) {
    *cursor = p;
    return nullptr;
  }
  char *tok = p;
  p += strcspn(p, delims);
  // The delimiter after the token is overwritten and skipped; at the end of the string the cursor
  // stays on the terminator.
  if (*p) *p++ = 0;
  *cursor = p;
  return tok;
}

int next_token_int(char **cursor, const char *delims) {
  char *tok = next_token(cursor, delims);
  return tok ? atoi(tok) : 0;
}

char *next_token_until(char **cursor, char quote) {
  if (!cursor || !*cursor || !**cursor) return nullptr;
  char *p = *cursor;
  char *eol = p + strcspn(p, "\r\n");
  char *open = nullptr;
  for (char *q = p; q < eol; q++)
    if (*q == quote) {
      open = q;
      break;
    }
  // With no quote on this line, an ordinary token is taken; LF is its only line delimiter, so it
  // is not limited to this line.
  if (!open) return next_token(cursor, " \t\n");
  char *tok = open + 1;
  char *close = tok;
  while (close < eol && *close != quote) close++;
  // Three cases: a closing quote cuts the token and the scan resumes after it; otherwise the token
  // runs to the line end, which is cut; at the end of the text the cursor rests on the terminator.
  if (close < eol) {
    *close = 0;
    *cursor = close + 1;
  } else if (*eol) {
    *eol = 0;
    *cursor = eol + 1;
  } else {
    *cursor = eol;
  }
  return tok;
}

char *next_quoted_token(char **cursor, const char *delim) {
  if (!cursor || !*cursor) return nullptr;
  char *p = *cursor;
  while (*p == ' ' || *p == '\t') p++;
  char *tok = p;
  char *search = p;
  // Delimiters inside the quotes belong to the token, because the delim search starts after the
  // closing quote, or at the end when that quote is missing.
  if (*p == '"') {
    tok = p + 1;
    char *close = strchr(tok, '"');
    if (close) {
      *close = 0;
      search = close + 1;
    } else {
      search = tok + strlen(tok);
    }
  }
  char *end = nullptr;
  if (delim && *delim) end = strstr(search, delim);
  if (end) {
    *end = 0;
    *cursor = end + strlen(delim);
  } else {
    *cursor = search + strlen(search);
  }
  while (*tok == ' ' || *tok == '\t' || *tok == '<') tok++;
  size_t n = strlen(tok);
  while (n > 0 && (tok[n - 1] == ' ' || tok[n - 1] == '\t' || tok[n - 1] == '>')) tok[--n] = 0;
  return tok;
}

int split_words(const char *text, char **words, int max) {
  static char buf[512];
  int count = 0;
  size_t used = 0;
  const char *p = text ? text : "";
  // `count <= max` admits max + 1 words, which is why the words array must hold max + 1 entries.
  while (*p && count <= max) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    const char *start = p;
    size_t len;
    if (*p == '"') {
      start = ++p;
      while (*p && *p != '"') p++;
      len = (size_t)(p - start);
      if (*p == '"') p++;
    } else if (*p == '+' || (*p == '-' && count == 0)) {
      len = 1;
      p++;
    } else {
      while (*p && *p != ' ' && *p != '\t' && *p != '"' && *p != '+') p++;
      len = (size_t)(p - start);
    }
    // When the 512-byte shared buffer would overflow, splitting stops and only the words so far
    // are counted.
    if (used + len + 1 > sizeof buf) break;
    memcpy(buf + used, start, len);
    buf[used + len] = 0;
    words[count++] = buf + used;
    used += len + 1;
  }
  return count;
}

void copy_string_n(char *dst, const char *src, int n) {
  if (n < 0) n = 0;
  int i = 0;
  for (; i < n && src[i]; i++) dst[i] = src[i];
  // Pads with NULs up to and including dst[n], so dst always ends terminated; e.g. n = 3 and
  // "hello" give "hel".
  for (; i <= n; i++) dst[i] = 0;
}

void strip_commas(char *text) {
  char *w = text;
  for (char *r = text; *r; r++)
    if (*r != ',') *w++ = *r;
  *w = 0;
}

int match_char_set(const char **pattern, char c) {
  const char *p = *pattern;
  int negate = 0;
  int found = 0;
  int lc = tolower((unsigned char)c);
  // A leading '!' inverts the result: found != negate is 1 for a hit without '!' or for a miss
  // with it.
  if (*p == '!') {
    negate = 1;
    p++;
  }
  while (*p && *p != ']') {
    int lo = tolower((unsigned char)*p);
    // "a-z" is a range only when a character other than ']' follows the '-'; in "a-]" both 'a' and
    // '-' are single members.
    if (p[1] == '-' && p[2] && p[2] != ']') {
      int hi = tolower((unsigned char)p[2]);
      if (lc >= lo && lc <= hi) found = 1;
      p += 3;
    } else {
      if (lc == lo) found = 1;
      p++;
    }
  }
  if (*p == ']') p++;
  *pattern = p;
  return found != negate;
}

int wildcard_match(const char *pattern, const char *text) {
  const char *p = pattern;
  const char *t = text;
  while (*p) {
    // The rest of the pattern is tried at each text position; 0 ends with a match, and at the end
    // of the text the last result is returned. Trailing stars match any rest, even an empty one.
    if (*p == '*') {
      while (*p == '*') p++;
      if (!*p) return 0;
      for (;;) {
        int r = wildcard_match(p, t);
        if (r == 0) return 0;
        if (!*t) return r;
        t++;
      }
    }
    // The text ran out with pattern left: 1 tells a caller the text is a possible prefix; e.g.
    // "ab" against "a" gives 1.
    if (!*t) return 1;
    if (*p == '[') {
      p++;
      if (!match_char_set(&p, *t)) return -1;
      t++;
      continue;
    }
    if (*p != '?' && tolower((unsigned char)*p) != tolower((unsigned char)*t)) return -1;
    p++;
    t++;
  }
  // With the pattern used up, only a text used up as well is a match.
  return *t ? -1 : 0;
}

char *find_xml_element(char *text, char **rest, const char *name) {
  if (rest) *rest = nullptr;
  if (!text || !name) return nullptr;
  size_t nlen = strlen(name);
  char *open = text;
  for (;;) {
    open = strchr(open, '<');
    if (!open) return nullptr;
    // The element begins at the first '<' followed by the text of name; attributes may follow up
    // to the '>'.
    if (strncmp(open + 1, name, nlen) == 0) break;
    open++;
  }
  char *gt = strchr(open + 1 + nlen, '>');
  if (!gt) return nullptr;
  char *content = gt + 1;
  char *close = content;
  for (;;) {
    close = strstr(close, "</");
    if (!close) return content;  // no closing tag: the content runs to the end
    // Only an exact "</name>" ends the element; other closing tags inside the content are stepped
    // over.
    if (strncmp(close + 2, name, nlen) == 0 && close[2 + nlen] == '>') break;
    close += 2;
  }
  *close = 0;
  // The 3 counts "</" and ">", so after points just past the closing tag.
  char *after = close + 3 + nlen;
  if (rest) *rest = *after ? after : nullptr;
  return content;
}

std::vector<std::string> split_text_lines(const char *data, size_t len) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < len; i++) {
    if (data[i] != '\n') continue;
    // A CR just before the LF is dropped too; "a\r\nb" gives "a" and "b".
    size_t end = i > start && data[i - 1] == '\r' ? i - 1 : i;
    lines.emplace_back(data + start, end - start);
    start = i + 1;
  }
  // Text after the last LF forms a last line; a final LF adds no empty line.
  if (start < len) lines.emplace_back(data + start, len - start);
  return lines;
}
