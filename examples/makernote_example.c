/* Reads a camera's tuning blob, prints what its characterisation says about the module, then
 * builds a makernote recording that and prints it back.
 *
 *   qv_makernote_example TUNING.oxab
 *
 * Built against an installed libqvimaging: `pkg-config --cflags --libs qvimaging`, or
 * find_package(QvImaging) and QvImaging::qvimaging in CMake (examples/CMakeLists.txt). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qv/qv_cmc.h>
#include <qv/qv_mkn.h>

static unsigned char* read_file(const char* path, uint32_t* size)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return NULL;
    unsigned char* bytes = NULL;
    long n = -1;
    if (fseek(f, 0, SEEK_END) == 0 && (n = ftell(f)) > 0 && n <= 64L * 1024 * 1024 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)n);
        if (bytes && fread(bytes, 1, (size_t)n, f) != (size_t)n) {
            free(bytes);
            bytes = NULL;
        }
    }
    fclose(f);
    *size = bytes ? (uint32_t)n : 0;
    return bytes;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s TUNING.oxab\n", argv[0]);
        return 2;
    }
    uint32_t size = 0;
    unsigned char* bytes = read_file(argv[1], &size);
    if (!bytes) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    qv_binary_data tuning = {bytes, size};
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    free(bytes); /* the parsed table owns copies of its records */
    if (!cmc) {
        fprintf(stderr, "%s: %s is not a valid tuning blob\n", argv[0], argv[1]);
        return 1;
    }
    const char* name = cmc->general_name ? cmc->general_name : "(unnamed)";
    uint16_t bayer = cmc->sensor ? cmc->sensor->bayer_order : 0;
    printf("module: %s\nbayer order: %u\n", name, (unsigned)bayer);

    /* Section 1 of 256 bytes is plenty for two small records. */
    qv_mkn* mkn = qv_mkn_init(0, 256, 0);
    int status = 1;
    if (mkn) {
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_CHAR, 1, name, (uint32_t)strlen(name) + 1, NULL);
        qv_mkn_add_record(mkn, QV_MKN_FORMAT_U16, 2, &bayer, 1, NULL);
        qv_binary_data note = qv_mkn_prepare(mkn, 0);
        printf("makernote: %u bytes, %s\n", (unsigned)note.size,
               qv_mkn_is_valid(&note, QV_MKN_MAGIC) ? "valid" : "INVALID");
        fflush(stdout);
        if (qv_mkn_is_valid(&note, QV_MKN_MAGIC) && qv_mkn_print_record(&note, NULL, NULL, 0, 0, NULL) == 0)
            status = 0;
        fflush(stdout);
        qv_mkn_uninit(mkn);
    }
    qv_cmc_parser_deinit(cmc);
    return status;
}
