// The shared library: the core, the POSIX services and the simulated boards in one module. The
// simulated boards are installed as the default driver when the module is loaded.
