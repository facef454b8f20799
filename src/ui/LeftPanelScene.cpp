// Runs on the user-interface thread only.
#include "ui/LeftPanelScene.h"

namespace zivra {

int LeftPanelScene::hitAt(int x, int y) const {
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].rect.contains(x, y))
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace zivra
