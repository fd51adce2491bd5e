# The white-balance module's tests.
