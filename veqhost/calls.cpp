/*
 * Takes one function call from its name to an exit status. A name first becomes the export to
 * call, or else a problem worded for the user. The call's outcome is then written as one JSON
 * object or as text, released, and turned into the status. An output that could not be written
 * outranks a delivered report, so kUnusable is returned even when both happened.
 */
#include "calls.h"

#include "function_help.h"
#include "output.h"
#include "platform.h"
#include "script.h"
#include "text.h"

namespace veqhost {

int call_and_print(const veqhost::Settings& settings, veq_ApplicationFunction function,
                   const std::u16string& name, const std::vector<std::u16string>& arguments,
                   const std::optional<ScriptPlace>& place) {
    veqhost::Outcome outcome = veqhost::Library::call(function, arguments, settings.slot);
    // Read before the release below, because the exit status still depends on it once the outcome
    // has been given back.
    const bool reported = outcome.report != nullptr;
    if (settings.json) {
        veqhost::write_output(veqhost::json_output(
            name, arguments, outcome, place ? std::optional<int>(place->line) : std::nullopt));
    } else {
        std::string text;
        if (place) {
            text = veqhost::shown_utf8(place->script) + ":" + std::to_string(place->line) + ": " +
                   veqhost::shown_text(name);
            for (const auto& argument : arguments)
                text += " " + veqhost::shown_text(veqhost::script_form(argument));
            text += "\n";
        }
        text += veqhost::text_output(outcome);
        // A report after a count the function does not take: show how it is called.
        const veqhost::FunctionHelp* help = veqhost::find_function_help(name);
        if (reported && help != nullptr && !veqhost::takes(*help, arguments.size())) {
            text += veqhost::usage_line(*help);
        }
        veqhost::write_output(text);
    }
    veqhost::release(outcome);
    if (!output_written()) return kUnusable;
    return reported ? kReported : kSuccess;
}

std::string no_such_function(const std::u16string& name, const std::vector<std::u16string>& names,
                             const std::string& opening, const std::string& listing) {
    std::string problem = opening + veqhost::encode_utf8(name);
    const std::u16string nearest = veqhost::nearest_name(name, names);
    if (nearest.empty()) return problem + " (" + listing + ")";
    return problem + "; did you mean " + veqhost::encode_utf8(nearest) + "?";
}

veq_ApplicationFunction resolve(const veqhost::Library& library, const std::u16string& name,
                                std::string& problem) {
    // Two failures are kept apart. A name the library does not list may be a slip of typing, so it
    // gets a suggestion; a listed name whose export is absent is spelled correctly, so the problem
    // names the export instead.
    if (!library.has_name(name)) {
        problem = no_such_function(name, library.names(), "the library has no function ",
                                   "veqhost list prints its names");
        return nullptr;
    }
    veq_ApplicationFunction function = library.find(name);
    if (function == nullptr) {
        problem = "the library names " + veqhost::encode_utf8(name) +
                  " but does not export veqappfuncs" + veqhost::encode_utf8(name);
    }
    return function;
}

}  // namespace veqhost
