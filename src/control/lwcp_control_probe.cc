/*
 * Builds the request lines and parses the reply lines for the LWCP probe. An LWCP line counts when
 * it contains the fader's FaCH# marker followed by comma-separated key=value fields that include a
 * readable src_lwch; its other fields fill the observation when present and readable. An LWCPss
 * line must start with "indi ch#" plus the fader and a space, and its key and value are folded
 * into LwcpSsValues, which becomes an answer only once a source name is known.
 */
#include "control/lwcp_control_probe.h"

#include <string>

#include "common/numbers.h"
#include "common/text.h"

namespace Varnel::Livewire::Pellicor {
namespace {

// Folds only A to Z; bytes of UTF-8 sequences pass unchanged.
char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Removes one pair of surrounding double quotes; nothing inside is
// unescaped, because consoles do not escape.
std::string_view Unquote(std::string_view value) {
  // A lone quote stays as it is, and only the outer pair is removed: "a"b" gives a"b.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

bool CaseInsensitiveLess::operator()(std::string_view a,
                                     std::string_view b) const {
  // Compares folded bytes as unsigned values, so bytes from 0x80 up sort after ASCII; when one key
  // is a prefix of the other, the shorter sorts first, so src comes before src_id.
  const size_t common = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < common; ++i) {
    const auto ca = static_cast<unsigned char>(FoldAscii(a[i]));
    const auto cb = static_cast<unsigned char>(FoldAscii(b[i]));
    if (ca != cb) {
      return ca < cb;
    }
  }
  return a.size() < b.size();
}

void LwcpSsValues::Apply(std::string_view key, std::string_view value) {
  // Other keys are ignored; a later srcn replaces an earlier one, even when it is empty.
  if (text::EqualsIgnoreAsciiCase(key, "srcn")) {
    SourceName = std::string(value);
  } else if (text::EqualsIgnoreAsciiCase(key, "onsw")) {
    // An unreadable onsw leaves OnSwitch as it was.
    if (const auto number = numbers::TryParseInt32(value)) {
      OnSwitch = number;
    }
  }
}

std::optional<ControlObservation> LwcpSsValues::ToAnswer(
    Ipv4Address owner, int32_t fader, UtcTime observed_at) const {
  // Only the name decides: an empty name still answers, and OnSwitch may stay absent.
  if (!SourceName) {
    return std::nullopt;
  }
  ControlObservation answer;
  answer.OwnerAddress = owner;
  answer.Fader = fader;
  answer.Protocol = "LWCPss";
  answer.SourceProfileName = SourceName;
  answer.SourceStatus = OnSwitch;
  answer.ObservedAt = observed_at;
  return answer;
}

std::string LwcpControlProbe::CreateSourceQuery(int32_t fader) {
  return "get FaCH#" + std::to_string(fader) +
         " src_id, src_name, src_lwch, src_stat\r\n";
}

std::string LwcpControlProbe::CreateLwcpSsSourceNameQuery(int32_t fader) {
  return "get ch#" + std::to_string(fader) + " srcn\r\n";
}

std::string LwcpControlProbe::CreateLwcpSsOnSwitchQuery(int32_t fader) {
  return "get ch#" + std::to_string(fader) + " onsw\r\n";
}

bool LwcpControlProbe::TryParseSourceLine(
    std::string_view line, Ipv4Address owner, int32_t fader,
    std::string_view protocol, UtcTime observed_at,
    std::optional<ControlObservation>& answer) {
  // Cleared first, so a false return never leaves an earlier line's observation behind.
  answer.reset();
  const std::string marker = "FaCH#" + std::to_string(fader);
  // Searched anywhere in the line, so both an indi line and the echoed get request reach the field
  // parsing.
  const size_t at = text::FindIgnoreAsciiCase(line, marker);
  if (at == std::string_view::npos) {
    return false;
  }
  const size_t space = line.find(' ', at);
  if (space == std::string_view::npos) {
    return false;
  }

  // Fields start after the first space following the marker; the echoed request's fields have no
  // '=', so it fails below for lack of src_lwch.
  const LwcpProperties properties = ParseProperties(line.substr(space + 1));
  const auto lwch = properties.find(std::string_view("src_lwch"));
  if (lwch == properties.end()) {
    return false;
  }
  // A value such as x makes the whole line unusable.
  const std::optional<uint32_t> channel =
      numbers::TryParseDigits32(lwch->second);
  if (!channel) {
    return false;
  }

  ControlObservation result;
  result.OwnerAddress = owner;
  result.Fader = fader;
  result.Protocol = std::string(protocol);
  // A missing or unreadable src_id or src_stat stays empty without rejecting the line.
  result.SourceProfileId = ParseInt(properties, "src_id");
  if (const auto name = properties.find(std::string_view("src_name"));
      name != properties.end()) {
    result.SourceProfileName = name->second;
  }
  result.SourceChannel = channel;
  result.SourceStatus = ParseInt(properties, "src_stat");
  result.ObservedAt = observed_at;
  answer = std::move(result);
  return true;
}

LwcpProperties LwcpControlProbe::ParseProperties(std::string_view properties) {
  LwcpProperties map;
  for (const std::string_view field : SplitFields(properties)) {
    const size_t equals = field.find('=');
    // Fields without '=', and fields whose key before it is empty, are skipped.
    if (equals == std::string_view::npos || equals == 0) {
      continue;
    }
    const std::string_view key = text::TrimWhiteSpace(field.substr(0, equals));
    const std::string_view value =
        Unquote(text::TrimWhiteSpace(field.substr(equals + 1)));
    // A repeated key keeps its last value.
    map.insert_or_assign(std::string(key), std::string(value));
  }
  return map;
}

std::vector<std::string_view> LwcpControlProbe::SplitFields(
    std::string_view properties) {
  std::vector<std::string_view> fields;
  // Quotes toggle the state, so commas inside a quoted name such as "Mic 1, left" do not split;
  // the last field is always added, so empty input gives one empty field, which ParseProperties
  // then skips.
  bool in_quotes = false;
  size_t start = 0;
  for (size_t i = 0; i < properties.size(); ++i) {
    const char c = properties[i];
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == ',' && !in_quotes) {
      fields.push_back(
          text::TrimWhiteSpace(properties.substr(start, i - start)));
      start = i + 1;
    }
  }
  fields.push_back(text::TrimWhiteSpace(properties.substr(start)));
  return fields;
}

std::optional<int32_t> LwcpControlProbe::ParseInt(
    const LwcpProperties& properties, std::string_view key) {
  const auto found = properties.find(key);
  if (found == properties.end()) {
    return std::nullopt;
  }
  return numbers::TryParseInt32(found->second);
}

bool LwcpControlProbe::TryParseLwcpSsLine(std::string_view line, int32_t fader,
                                          std::optional<std::string>& key,
                                          std::optional<std::string>& value) {
  key.reset();
  value.reset();
  // The prefix must start the line and ends in a space, so ch#31 does not match fader 3.
  const std::string prefix = "indi ch#" + std::to_string(fader) + " ";
  if (!text::StartsWithIgnoreAsciiCase(line, prefix)) {
    return false;
  }
  const std::string_view rest =
      text::TrimWhiteSpace(line.substr(prefix.size()));
  const size_t equals = rest.find('=');
  // No '=' or an empty key rejects the line; the value may be empty, so srcn= gives an empty name.
  if (equals == std::string_view::npos || equals == 0) {
    return false;
  }
  key = std::string(text::TrimWhiteSpace(rest.substr(0, equals)));
  value = std::string(Unquote(text::TrimWhiteSpace(rest.substr(equals + 1))));
  return true;
}

}  // namespace Varnel::Livewire::Pellicor
