/* The shared modules are made only of the whole-archive libraries; a linker needs one source. */
