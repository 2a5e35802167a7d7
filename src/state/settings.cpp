#include "state/settings.h"

namespace rv {

void applySettingDefaults(AppState& state) {
    for (const Setting& r : kSettings) {
        switch (r.kind) {
        case SettingKind::Switch: state.flags.assign(r.flagBit, r.start != 0); break;
        case SettingKind::Number:
        case SettingKind::StopBits:
        case SettingKind::Choice: state.*r.number = r.start; break;
        case SettingKind::Text: r.text.set(state, r.startText); break;
        case SettingKind::Position:
            state.*r.position = WindowPos{};
            if (r.number) state.*r.number = r.start;
            else (state.*r.shown).store((r.start & 1) != 0);
            break;
        }
    }
}

}  // namespace rv
