// Keeps the library non-empty until its first view lands.
namespace riffvault::ui { void libraryAnchor() {} }
