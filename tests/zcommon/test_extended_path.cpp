// The form in which zCommon's Windows layer passes a path to the wide API, given the path and its
// full form: a short path goes as it is, a long one as its full form made extended, an extended or
// device path as it is. A string function, so the table runs on every build.
#include <gtest/gtest.h>

#include <string>

#include "core.h"
#include "os/extended_path.h"

namespace {

using zc::os::extended_path;
using zc::os::kExtendedFrom;

// start followed by folder names of 40 letters, the last one cut, so that the whole has length
// characters; separator between the names.
std::u16string path_of_length(const std::u16string& start, size_t length,
                              char16_t separator = u'\\') {
    std::u16string path = start;
    while (path.size() < length) {
        if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path.push_back(separator);
        path.append(std::u16string(40, u'd'), 0, length - path.size());
    }
    return path;
}

std::u16string with_separator(std::u16string path, char16_t from, char16_t to) {
    for (char16_t& c : path) {
        if (c == from) c = to;
    }
    return path;
}

struct Case {
    const char* what;
    std::u16string path;
    std::u16string full;  // GetFullPathNameW's answer for path
    std::u16string expected;
};

TEST(ExtendedPath, LongPathsTakeTheExtendedFormOfTheirFullForm) {
    const std::u16string drive247 = path_of_length(u"C:\\", kExtendedFrom - 1);
    const std::u16string drive248 = path_of_length(u"C:\\", kExtendedFrom);
    const std::u16string drive300 = path_of_length(u"D:\\data\\", 300);
    const std::u16string unc247 = path_of_length(u"\\\\server\\share\\", kExtendedFrom - 1);
    const std::u16string unc300 = path_of_length(u"\\\\server\\share\\", 300);
    const std::u16string relative = path_of_length(u"", 300);
    const std::u16string cwd = u"C:\\work\\";
    const Case cases[] = {
        {"a short drive path", u"C:\\data\\plot12.img", u"C:\\data\\plot12.img",
         u"C:\\data\\plot12.img"},
        {"a drive path of 247", drive247, drive247, drive247},
        {"a drive path of 248", drive248, drive248, u"\\\\?\\" + drive248},
        {"a long drive path", drive300, drive300, u"\\\\?\\" + drive300},
        {"a lower-case drive", u"c" + drive300.substr(1), u"c" + drive300.substr(1),
         u"\\\\?\\c" + drive300.substr(1)},
        {"a UNC path of 247", unc247, unc247, unc247},
        {"a long UNC path", unc300, unc300, u"\\\\?\\UNC" + unc300.substr(1)},
        {"a long UNC path with slashes", with_separator(unc300, u'\\', u'/'), unc300,
         u"\\\\?\\UNC" + unc300.substr(1)},
        // A relative path stays relative while short, even when its full form is not.
        {"a short relative path", u"plot12.img", u"C:\\work\\plot12.img", u"plot12.img"},
        {"a short path long in full", u"plot12.img", path_of_length(cwd, kExtendedFrom),
         u"\\\\?\\" + path_of_length(cwd, kExtendedFrom)},
        {"a long relative path", relative, cwd + relative, u"\\\\?\\" + cwd + relative},
        {"a drive-relative path", u"C:" + relative, cwd + relative, u"\\\\?\\" + cwd + relative},
        // An extended path is taken literally: "..", "/" and trailing dots must be resolved.
        {"a long path with ..", drive300 + u"\\extra\\..\\plot12.img", drive300 + u"\\plot12.img",
         u"\\\\?\\" + drive300 + u"\\plot12.img"},
        {"mixed separators", with_separator(drive300, u'\\', u'/'), drive300,
         u"\\\\?\\" + drive300},
        {"trailing dots and blanks", drive300 + u"\\plot12. .", drive300 + u"\\plot12",
         u"\\\\?\\" + drive300 + u"\\plot12"},
        // Long in itself but short in full: as it is, the system resolves it.
        {"short once resolved", drive300 + u"\\..\\..\\..\\..\\..\\..\\..\\..", u"D:\\",
         drive300 + u"\\..\\..\\..\\..\\..\\..\\..\\.."},
        {"already extended", u"\\\\?\\" + drive300, u"\\\\?\\" + drive300, u"\\\\?\\" + drive300},
        {"already extended UNC", u"\\\\?\\UNC" + unc300.substr(1), u"\\\\?\\UNC" + unc300.substr(1),
         u"\\\\?\\UNC" + unc300.substr(1)},
        {"extended with slashes", u"//?/" + with_separator(drive300, u'\\', u'/'),
         u"\\\\?\\" + drive300, u"//?/" + with_separator(drive300, u'\\', u'/')},
        {"a device path", u"\\\\.\\pipe\\" + relative, u"\\\\.\\pipe\\" + relative,
         u"\\\\.\\pipe\\" + relative},
        {"no full form", relative, u"", relative},
        {"a full form of no known kind", relative, u"\\" + relative, relative},
        // Shapes that only look like a drive, a UNC or an extended path are none of them.
        {"a digit for a drive", relative, u"1" + drive300.substr(1), relative},
        {"a sign between the letters for a drive", relative, u"[" + drive300.substr(1), relative},
        {"a sign after the letters for a drive", relative, u"{" + drive300.substr(1), relative},
        {"no colon after the drive", relative, u"C;" + drive300.substr(2), relative},
        {"no separator after the colon", relative, u"C:x" + drive300.substr(3), relative},
        {"three separators", relative, u"\\" + unc300, relative},
        {"a full form already extended", relative, u"\\\\?\\" + drive300, relative},
        {"one letter, long in full", u"a", drive300, u"\\\\?\\" + drive300},
        {"two separators and a letter", u"\\\\x\\" + relative, drive300, u"\\\\?\\" + drive300},
        {"a question mark without its separator", u"\\\\?x" + relative, drive300,
         u"\\\\?\\" + drive300},
        {"one separator and a question mark", u"\\?\\" + relative, drive300, u"\\\\?\\" + drive300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(veqtest::utf8(extended_path(c.path, c.full)), veqtest::utf8(c.expected));
    }
}

}  // namespace
