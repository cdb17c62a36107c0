// The configuration table reader. Each line of the table is a name (its first word, at most 20
// characters) and the column keywords it mentions anywhere, the name included; the first line
// without a name ends the table. The result is a table of 11 strings a row: the quoted name
// padded to 20 characters, then one cell per column, its label where the line holds the keyword
// and a blank cell where it does not. Short tables are filled up to 40 rows with rows of a blank
// name (not quoted) and blank cells; longer ones are kept whole.
//
// A read takes at most 64 characters: a longer line arrives in pieces, each a line of its own. A
// line of exactly 64 characters leaves its line end (LF, or CR LF where the read keeps the CR)
// alone for the next read: that piece is the end of the line just read, not an empty line, and
// neither makes a row nor ends the table.

#include "line_end.h"
#include "owned_file.h"
#include "surrogates.h"

namespace {

constexpr int kLineSize = 65;
constexpr size_t kNameWidth = 20;
constexpr int kMinimumRows = 40;
constexpr const char16_t* kBlankName = u"                    ";  // kNameWidth blanks
constexpr const char16_t* kBlankCell = u"   ";

struct Column {
    const char16_t* keyword;
    const char16_t* label;
};

// In column order. "QA" keeps its two characters, unlike the other two-letter labels.
constexpr Column kColumns[] = {
    {u"RUN", u"RUN"}, {u"PP", u"PP "},  {u"AC", u"AC "}, {u"IC", u"IC "}, {u"MS", u"MS "},
    {u"APS", u"APS"}, {u"ASK", u"ASK"}, {u"CL", u"CL "}, {u"SC", u"SC "}, {u"QA", u"QA"},
};

// The name of line padded with blanks to kNameWidth characters; empty when the line begins with
// white space or is empty.
bool take_name_field(const char16_t* line, char16_t (&field)[kNameWidth + 1]) {
    size_t length = 0;
    while (length < kNameWidth && line[length] != u'\0' && !ztxt_Text_isspace(line[length])) {
        if (length + 1 == kNameWidth && veq::begins_pair(line + length)) break;
        field[length] = line[length];
        ++length;
    }
    if (length == 0) return false;
    for (size_t i = length; i < kNameWidth; ++i) field[i] = u' ';
    field[kNameWidth] = u'\0';
    return true;
}

// The cells of a row, one per column, for the keywords line holds (all blank for no line).
void append_cells(veq::Call& call, const char16_t* line) {
    for (const Column& column : kColumns) {
        const bool found = line != nullptr && ztxt_Text_strstr(line, column.keyword) != nullptr;
        call.append(found ? column.label : kBlankCell);
    }
}

}  // namespace

VEQ_FUNCTION(veqfreadconfig) {
    veq::OwnedFile file(zfio_Open(args[0], u"r", call.slot()));
    if (call.local_slot_holds_report() || !file)
        return call.report(u"Error opening file %s", args[0]);
    zstr_StringList* list = call.start_list();
    int rows = 0;
    char16_t line[kLineSize];
    char16_t name_field[kNameWidth + 1];
    bool line_ended = true;  // the piece before ended its line
    // A failed quoting or append does not stop the table; its report surfaces at the close.
    while (zfio_Fgets(line, kLineSize, file.get(), call.slot()) != nullptr) {
        if (!line_ended && veq::is_bare_line_end(line)) {
            line_ended = true;
            continue;
        }
        if (!take_name_field(line, name_field)) break;
        call.append_quoted(name_field);
        append_cells(call, line);
        ++rows;
        line_ended = ztxt_Text_strchr(line, u'\n') != nullptr;
    }
    for (; rows < kMinimumRows; ++rows) {
        call.append(kBlankName);  // a filler row's name is not quoted
        append_cells(call, nullptr);
    }
    file.close(call);
    if (call.local_slot_holds_report()) call.report(u"Error closing file");
    return list;
}
