// The resource library needs one translation unit of its own; the resources themselves are
// attached by qt_add_resources and initialise automatically when the library is linked.
namespace orvane::resources {
int anchor = 0;
}
