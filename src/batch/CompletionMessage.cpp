/*
 * Words the end of a batch for two readers: the box shown to the user and the system log of a
 * batch that ended in a shutdown. Both draw on the batch's outcome and on what drops left out of
 * the queue, and add a part only for a kind of trouble that occurred. The box shortens long lists
 * through NamedList, while the log gives every entry a line.
 */
#include "CompletionMessage.h"

#include "text/OneLineText.h"

namespace {

// Applies to each list by itself, so a box with several kinds of trouble can name more than ten
// entries.
constexpr std::size_t NamedAtMost = 10;

// A name from the queue or a reason the archiver gave, kept to its line.
std::string OneLine(const wxString& text) {
    return ControlsEscaped(std::string(text.utf8_str()));
}

// The escaping works on UTF-8 bytes, so the text is converted there and back.
wxString OneLineShown(const wxString& text) {
    return wxString::FromUTF8(OneLine(text));
}

// Takes any entry type with a Path and a Reason, which lets failures, warnings and drop omissions
// share it. Each entry starts with its own line break, so the result goes straight after a
// heading. With 13 entries it names ten and ends with "... and 3 more."
template <class Entry> wxString NamedList(const std::vector<Entry>& entries) {
    wxString list;
    for (std::size_t i = 0; i < entries.size() && i < NamedAtMost; ++i) {
        list +=
            wxT("\n") + OneLineShown(entries[i].Path) + wxT(": ") + OneLineShown(entries[i].Reason);
    }
    if (entries.size() > NamedAtMost) {
        list += wxString::Format(wxT("\n... and %zu more."), entries.size() - NamedAtMost);
    }
    return list;
}

} // namespace

wxString CompletionMessage(const BatchOutcome& outcome, const DropOmissions& omissions) {
    const auto& unreadable = omissions.Unreadable;
    const auto& leftOut = omissions.LeftOut;
    wxString message = wxT("Batch-Compression Done!");
    // Every part below opens with a blank line and stands alone, so any combination of them reads
    // properly.
    if (!outcome.AllSucceeded()) {
        message += wxString::Format(wxT("\n\n%zu of %zu files could not be compressed:"),
                                    outcome.Failures.size(), outcome.FileCount);
        message += NamedList(outcome.Failures);
    }
    // Tested apart from the failures, because AllSucceeded does not look at warnings.
    if (!outcome.Warnings.empty()) {
        message += outcome.Warnings.size() == 1
                       ? wxString(wxT("\n\n1 file was compressed with a warning:"))
                       : wxString::Format(wxT("\n\n%zu files were compressed with a warning:"),
                                          outcome.Warnings.size());
        message += NamedList(outcome.Warnings);
    }
    if (!unreadable.empty()) {
        message += unreadable.size() == 1
                       ? wxString(wxT("\n\n1 folder could not be read, so its files were not "
                                      "queued:"))
                       : wxString::Format(wxT("\n\n%zu folders could not be read, so their "
                                              "files were not queued:"),
                                          unreadable.size());
        message += NamedList(unreadable);
    }
    if (!leftOut.empty()) {
        message +=
            leftOut.size() == 1
                ? wxString(wxT("\n\n1 dropped entry was left out of the queue:"))
                : wxString::Format(wxT("\n\n%zu dropped entries were left out of the queue:"),
                                   leftOut.size());
        message += NamedList(leftOut);
    }
    return message;
}

// Starts with a blank line because it is appended to the completion text.
wxString ShutdownFailureMessage(const CommandOutcome& shutdown) {
    return wxString::Format(wxT("\n\nThe shutdown could not be ordered (%s)."),
                            wxString::FromUTF8(ControlsEscaped(shutdown.Describe())));
}

std::vector<std::string> SystemLogLines(const BatchOutcome& outcome,
                                        const DropOmissions& omissions) {
    std::vector<std::string> lines;
    // All three tests are needed: a batch without failures may still have warnings or omissions to
    // record.
    if (outcome.AllSucceeded() && outcome.Warnings.empty() && omissions.Empty()) {
        return lines;
    }
    // Written even when no file failed, in which case it reads "0 of" the file count.
    std::string summary =
        "batch ended, shutdown ordered: " + std::to_string(outcome.Failures.size()) + " of " +
        std::to_string(outcome.FileCount) +
        " files could not be compressed; unreadable folders left out of the queue: " +
        std::to_string(omissions.Unreadable.size());
    // Kept off the line when there are none, so that it reads as it always did.
    if (!omissions.LeftOut.empty()) {
        summary += "; other entries left out: " + std::to_string(omissions.LeftOut.size());
    }
    // The summary goes first, and the lines after it keep the order of their lists.
    lines.push_back(summary);
    for (const auto& failure : outcome.Failures) {
        lines.push_back("could not compress " + OneLine(failure.Path) + ": " +
                        OneLine(failure.Reason));
    }
    for (const auto& warning : outcome.Warnings) {
        lines.push_back("compressed with a warning " + std::string(warning.Path.utf8_str()) + ": " +
                        std::string(warning.Reason.utf8_str()));
    }
    for (const auto& folder : omissions.Unreadable) {
        lines.push_back("could not read folder " + OneLine(folder.Path) +
                        ", its files were not queued: " + OneLine(folder.Reason));
    }
    for (const auto& entry : omissions.LeftOut) {
        lines.push_back("left out of the queue " + OneLine(entry.Path) + ": " +
                        OneLine(entry.Reason));
    }
    return lines;
}
