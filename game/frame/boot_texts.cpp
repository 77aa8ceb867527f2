#include <cstring>

#include "frame/boot_data.h"
#include "frame/data_tables.h"
#include "qxcrt/qxcrt.h"

namespace {

// Empties the text at a file's first line, then appends each line as read, line end included,
// as far as the text's buffer goes.
int appendLine(char* text, int lineIndex, const char* line) {
  if (lineIndex == 0) text[0] = 0;
  if (line) qxcrt::strlcat(text, line, TEXT_FILE_SIZE);
  return 0;
}

// Line n goes to slot n; lines past the sixteenth are ignored.
int storeQuote(char** slots, int lineIndex, const char* line) {
  if (lineIndex < 0 || lineIndex >= QUOTE_LINES || !line) return 0;
  char* copy = KeepText(line);
  if (copy) slots[lineIndex] = ConvertEscapedNewlines(copy);
  return 0;
}

}  // namespace

int AppendDisclaimerLine(int lineIndex, const char* line) {
  return appendLine(gBootTables.disclaimerText, lineIndex, line);
}
int AppendDisclaimer2Line(int lineIndex, const char* line) {
  return appendLine(gBootTables.disclaimer2Text, lineIndex, line);
}
int AppendWarningLine(int lineIndex, const char* line) { return appendLine(gBootTables.warningText, lineIndex, line); }
int StoreQuoteLine(int lineIndex, const char* line) { return storeQuote(gBootTables.quoteLines, lineIndex, line); }
int StoreAdvancedQuoteLine(int lineIndex, const char* line) {
  return storeQuote(gBootTables.advancedQuoteLines, lineIndex, line);
}
