// Which package a run makes. What each kind does and how it is named lives in its description
// (acquire/package_kinds.h).
#pragma once

namespace kestrune {

enum class OutputKind { BusinessAssistant = 4, TaobaoAssistant = 5 };

// The kind a fresh program and a settings file without a known kind start with.
inline constexpr OutputKind DefaultOutputKind = OutputKind::TaobaoAssistant;

}  // namespace kestrune
