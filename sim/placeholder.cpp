// Keeps the simulated boards' library buildable until its sources land; holds nothing.
namespace hrx::sim {}
