// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/rules/picture_record.h"

namespace feldorin {

// The page's address fragment, which draws exactly the picture on show when opened:
//   size=240x160&p=0.6&seed=11&ops=path,disp&max-cluster&colours=calm&zoom=3
// It says what the feldorin-cli render line says: the ops up to the last one whose result is
// shown (the path and the displacement drawn are then the last of each kind), the largest cluster
// alone when max-cluster is there, the calm colouring when the clusters are shown in it (not
// under max-cluster, which hides it, as the line does), and the zoom factor when it is not 1.
std::string PageAddress(const PictureRecord& record);

// A fragment read back (without its '#'): the record to restore, its layers those its ops make,
// the colouring and the zoom factor. Empty fields, unknown or repeated keys, a size, P or seed the
// dialogs refuse, an op other than path and disp, colours other than calm (the program's own are
// the default, never written), or a zoom not among kZoomFactors are refused with the
// message to show; the text of a field's refusal is the dialog's.
struct AddressRead {
    std::optional<PictureRecord> record;
    std::string message;
};
AddressRead ReadPageAddress(std::string_view fragment);

// Ops as the address and the render line write them, "path,disp"; ReadOps appends what it reads
// of such a list to `ops` and is false for any other word (an empty text is no op).
std::string OpsText(const std::vector<RecordedOp>& ops);
bool ReadOps(std::string_view text, std::vector<RecordedOp>& ops);

inline constexpr std::string_view kAddressMessage = "Адрес страницы не распознан.";

}  // namespace feldorin
