// Keeps the support library non-empty before its first fixture lands.
namespace riffvault::testing { void supportAnchor() {} }
