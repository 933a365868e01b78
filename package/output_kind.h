// Which package a run makes. The numbers are the ones stored in the settings file.
#pragma once

namespace kestrune {

enum class OutputKind { BusinessAssistant = 4, TaobaoAssistant = 5 };

}  // namespace kestrune
