// The table of application functions: the single source of their names, their order and the
// argument counts they accept.
//
// Adding a function: append its row to VEQ_FUNCTIONS, never insert one, as the host is given the
// names in this order; the other steps stand in docs/maintaining.md ("Add a function").
#ifndef VEQ_REGISTRY_H
#define VEQ_REGISTRY_H

#include <cstdint>

namespace veq {

enum class Arity { exactly, at_least, any };

inline constexpr const char16_t* kIncorrectCount = u"Incorrect number of arguments";

// X(name, arity, count, wrong-count message), in the order the host is given the names.
// clang-format off
#define VEQ_FUNCTIONS(X) \
    X(veqfdelete,        exactly,  1, u"No file specified") \
    X(veqfmove,          exactly,  2, kIncorrectCount) \
    X(veqfcopy,          exactly,  2, kIncorrectCount) \
    X(veqfappend,        exactly,  2, kIncorrectCount) \
    X(veqfappendtag,     exactly,  3, kIncorrectCount) \
    X(veqfreadsig,       exactly,  1, kIncorrectCount) \
    X(veqfreadconfig,    exactly,  1, kIncorrectCount) \
    X(veqformatname,     exactly,  1, kIncorrectCount) \
    X(veqdcreate,        exactly,  1, u"Incorrect number of arguments to veqdcreate") \
    X(veqdreadonly,      exactly,  1, kIncorrectCount) \
    X(veqnamezml,        exactly,  1, kIncorrectCount) \
    X(veqnospaces,       exactly,  1, kIncorrectCount) \
    X(sch_create,        exactly,  1, kIncorrectCount) \
    X(sch_entry,         exactly,  3, kIncorrectCount) \
    X(sch_param,         at_least, 2, kIncorrectCount) \
    X(sch_getcorenv,     exactly,  1, kIncorrectCount) \
    X(sch_getasd,        exactly,  1, kIncorrectCount) \
    X(sch_getaps,        exactly,  1, kIncorrectCount) \
    X(sch_getimg,        exactly,  1, kIncorrectCount) \
    X(sch_getreport,     exactly,  1, kIncorrectCount) \
    X(sch_times_hundred, exactly,  1, kIncorrectCount) \
    X(SetVEQImagePath,   exactly,  1, kIncorrectCount) \
    X(GetVEQImagePath,   any,      0, nullptr) \
    X(SetVEQOutputPath,  exactly,  1, kIncorrectCount) \
    X(GetVEQOutputPath,  any,      0, nullptr) \
    X(SetVEQAutoEntry,   exactly,  1, kIncorrectCount) \
    X(GetVEQAutoEntry,   any,      0, nullptr)
// clang-format on

enum class Function {
#define VEQ_FUNCTION_ENUM(name, arity, count, message) name,
    VEQ_FUNCTIONS(VEQ_FUNCTION_ENUM)
#undef VEQ_FUNCTION_ENUM
};

struct FunctionInfo {
    const char16_t* name;
    Arity arity;
    int32_t count;
    const char16_t* wrong_count_message;

    bool accepts(int32_t given) const {
        switch (arity) {
            case Arity::exactly: return given == count;
            case Arity::at_least: return given >= count;
            case Arity::any: return true;
        }
        return false;
    }
};

inline constexpr FunctionInfo kFunctions[] = {
#define VEQ_FUNCTION_INFO(name, arity, count, message) {u## #name, Arity::arity, count, message},
    VEQ_FUNCTIONS(VEQ_FUNCTION_INFO)
#undef VEQ_FUNCTION_INFO
};

inline const FunctionInfo& info(Function function) {
    return kFunctions[static_cast<int>(function)];
}

}  // namespace veq

#endif
