// Uses a few exported symbols of each family through the umbrella header.
#include <vyrel/vyrel.h>

#include <cstdio>

int main() {
    _WRect a{0, 0, 100, 100}, b{25, 25, 50, 50};
    _WRect* pieces = nullptr;
    int n = CRectOp::CalDirty(&a, &b, pieces);
    free(pieces);
    CObjList list;
    list.add(&a);
    list.clear();
    CModel model;
    model.NotifyEvent(7, 0);
    CMMTimer timer;
    HWND window = VyCreateWindowSurface(4, 4);
    int ok = IsWindow(window);
    VyDestroyWindowSurface(window);
    std::printf("pieces=%d window=%d\n", n, ok);
    return (n == 8 && ok) ? 0 : 1;
}
