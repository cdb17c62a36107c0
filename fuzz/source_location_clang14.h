// Clang 14 lacks the builtin that libstdc++'s std::source_location is made of; the frame needs
// only the line of the caller, which __builtin_LINE gives. Included first into the library's
// sources by the fuzz build only, and only with such a clang.
#ifndef VEQ_FUZZ_SOURCE_LOCATION_CLANG14_H
#define VEQ_FUZZ_SOURCE_LOCATION_CLANG14_H
#if defined(__clang__) && !__has_builtin(__builtin_source_location)
#define _GLIBCXX_SRCLOC 1  // keeps libstdc++'s empty <source_location> out
namespace std {
struct source_location {
    static constexpr source_location current(unsigned line = __builtin_LINE()) noexcept {
        source_location where;
        where.line_ = line;
        return where;
    }
    constexpr unsigned line() const noexcept { return line_; }

  private:
    unsigned line_ = 0;
};
}  // namespace std
#endif
#endif
