#pragma once

#include "BatchRun.h"
#include "queue/DropOmissions.h"

#include <string>
#include <vector>
#include <wx/string.h>

// The text of the box that ends a batch: "Batch-Compression Done!" alone
// when every file was compressed and every dropped folder read, else
// followed by the files that failed, the files compressed with a warning,
// the folders that could not be read and the entries drops left out, each
// with its reason, the first ten of each named and the rest counted.
// Each line keeps to one line: control characters in a name or a reason
// are shown escaped (as OneLineText.h's ControlsEscaped writes them).
wxString CompletionMessage(const BatchOutcome& outcome, const DropOmissions& omissions = {});

// What the completion box adds when the shutdown could not be ordered.
wxString ShutdownFailureMessage(const CommandOutcome& shutdown);

// What the system log keeps of a batch that ended in a shutdown: nothing
// when all went well, else a summary and one line for each failure, escaped
// as in the box.
std::vector<std::string> SystemLogLines(const BatchOutcome& outcome,
                                        const DropOmissions& omissions);
