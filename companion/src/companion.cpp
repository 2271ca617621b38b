// The phone companion server and the cloud account client live in this library.
namespace vessarin::companion {
int library_marker() { return 0; }
}  // namespace vessarin::companion
