// Uses a few exported symbols of each family through the umbrella header.
#include <vyrel/vyrel.h>

#include <cstdio>

int main() {
    _WRect a{0, 0, 100, 100}, b{25, 25, 50, 50};
    _WRect* pieces = nullptr;
    // The inner rectangle touches no edge of the outer one, which gives 8 surrounding pieces. The
    // array comes back through the third argument and is released with free.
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
    // Stays true when CONSUMER_HAS_RESOURCE is not defined, so the lookup cannot fail the run.
    bool resource_ok = true;
#ifdef CONSUMER_HAS_RESOURCE
    size_t size = 0;
    resource_ok = VyFindResource(nullptr, "GREETING", "TEXT", &size) != nullptr && size == 22;
#endif
    std::printf("pieces=%d window=%d resource=%d\n", n, ok, resource_ok);
    return (n == 8 && ok && resource_ok) ? 0 : 1;
}
