// Writes the simulated camera's default tuning blob to a file, for the installed-library test.
#include <cstdio>

#include "support/tuning_blob_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    bool ok = std::fwrite(blob.data(), 1, blob.size(), f) == blob.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
