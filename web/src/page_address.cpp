// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/src/page_address.h"

#include <algorithm>
#include <map>
#include <vector>

#include "model/core/split_text.h"
#include "shell/rules/lattice_params.h"
#include "shell/rules/zoom_view.h"

namespace feldorin {

namespace {

// Writes a picture record as `key=value` fields joined by `&`, and reads such text back into a
// record. Reading goes in two passes: the fragment is first split into a map of unique keys, then
// the known keys are taken out and their values checked one by one, the first failure ending the
// read. Failures leave through this helper, which gives no record and the general message unless
// the caller passes a more exact one. Writer and reader share OpName for the op words, so the two
// directions agree on them.
AddressRead Refused(std::string message = std::string(kAddressMessage)) {
    return {std::nullopt, std::move(message)};
}

}  // namespace

std::string OpsText(const std::vector<RecordedOp>& ops) {
    std::string text;
    for (const RecordedOp op : ops) {
        text += text.empty() ? "" : ",";
        text += OpName(op);
    }
    return text;
}

// Words are appended as they are matched, so after a false return `ops` still holds those before
// the bad one: "path,foo" leaves Path in it. ReadPageAddress drops its whole record then.
bool ReadOps(std::string_view text, std::vector<RecordedOp>& ops) {
    if (text.empty()) {
        return true;
    }
    for (const std::string_view word : SplitText(text, ',')) {
        if (word == OpName(RecordedOp::Path)) {
            ops.push_back(RecordedOp::Path);
        } else if (word == OpName(RecordedOp::Displacement)) {
            ops.push_back(RecordedOp::Displacement);
        } else {
            return false;
        }
    }
    return true;
}

std::string PageAddress(const PictureRecord& record) {
    std::string text = "size=" + FormatSize(record.params.sizeX) + "x" +
                       FormatSize(record.params.sizeY) +
                       "&p=" + ExactProbability(record.params.probability) +
                       "&seed=" + std::to_string(record.seed);
    const std::vector<RecordedOp> ops = ShownOps(record);
    if (!ops.empty()) {
        text += "&ops=" + OpsText(ops);
    }
    if (record.flags.maxCluster) {
        text += "&max-cluster";
    } else if (record.calmColours) {
        text += "&colours=calm";
    }
    if (record.scale != 1) {
        text += "&zoom=" + std::to_string(record.scale);
    }
    return text;
}

AddressRead ReadPageAddress(std::string_view fragment) {
    std::map<std::string_view, std::string_view> fields;
    for (const std::string_view field : SplitText(fragment, '&')) {
        const std::size_t equals = field.find('=');
        const std::string_view key = field.substr(0, equals);
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
        // The one key written without '='. The test below wants '=' missing for it and present for
        // other keys, so both "max-cluster=1" and a bare "seed" are refused; a repeated key fails
        // because emplace does not insert it.
        const bool flag = key == "max-cluster";
        if (key.empty() || (flag != (equals == std::string_view::npos)) ||
            (!flag && value.empty()) || !fields.emplace(key, value).second) {
            return Refused();
        }
    }
    // Removes the field it returns, so that what remains in `fields` after the known keys are
    // taken is unknown.
    const auto take = [&fields](std::string_view key) -> std::optional<std::string_view> {
        const auto it = fields.find(key);
        if (it == fields.end()) {
            return std::nullopt;
        }
        const std::string_view value = it->second;
        fields.erase(it);
        return value;
    };
    const std::optional<std::string_view> size = take("size");
    const std::optional<std::string_view> p = take("p");
    const std::optional<std::string_view> seed = take("seed");
    const std::optional<std::string_view> ops = take("ops");
    const bool maxCluster = take("max-cluster").has_value();
    const std::optional<std::string_view> zoom = take("zoom");
    const std::optional<std::string_view> colours = take("colours");
    // Must follow every take: a key not yet taken would count as unknown here.
    if ((colours && *colours != "calm") || !size || !p || !seed || !fields.empty()) {
        return Refused();
    }
    const std::vector<std::string_view> sides = SplitText(*size, 'x');
    if (sides.size() != 2) {
        return Refused();
    }
    const ParamsCheck params = CheckParams({*p, sides[0], sides[1]});
    if (!params.accepted) {
        return Refused(params.message);
    }
    PictureRecord record;
    record.params = params.values;
    const std::optional<std::uint32_t> seedValue = ParseSeed(*seed);
    if (!seedValue) {
        return Refused(std::string(kSeedMessage));
    }
    record.seed = *seedValue;
    // Without an ops field the list stays empty; "ops=" never gets here, its empty value being
    // refused above.
    if (ops && !ReadOps(*ops, record.ops)) {
        return Refused();
    }
    const auto has = [&record](RecordedOp op) {
        return std::find(record.ops.begin(), record.ops.end(), op) != record.ops.end();
    };
    // The layers follow from the ops: "ops=path" shows the path and no displacement.
    record.flags = {maxCluster, has(RecordedOp::Path), has(RecordedOp::Displacement)};
    record.calmColours = colours.has_value();
    if (zoom) {
        const UnsignedText factor = ParseUnsigned(*zoom);
        if (!factor.valid || factor.tooLarge ||
            std::find(kZoomFactors.begin(), kZoomFactors.end(), factor.value) ==
                kZoomFactors.end()) {
            return Refused();
        }
        record.scale = factor.value;
    }
    return {record, {}};
}

}  // namespace feldorin
