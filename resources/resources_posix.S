/* The native build's embedded resources: each file is linked in as it is,
   and a table maps the resource ids to the bytes. */
        .section .rodata
        .balign 16
#define EMBED(id, file)              \
        .global orvel_res_##id;      \
orvel_res_##id:                      \
        .incbin file;                \
orvel_res_##id##_end:                \
        .byte 0;                     \
        .balign 16

EMBED(104, "english.csv")
EMBED(105, "banner.txt")
EMBED(106, "chinese.csv")
EMBED(112, "7zzs")
EMBED(114, "book.zip")
EMBED(115, "song.mid")

        /* Addresses need relocation in a position-independent program. */
        .section .data.rel.ro,"aw"
        .balign 8
        .global orvel_resource_table
orvel_resource_table:
#define ENTRY(id)                    \
        .quad id;                    \
        .quad orvel_res_##id;        \
        .quad orvel_res_##id##_end - orvel_res_##id

ENTRY(104)
ENTRY(105)
ENTRY(106)
ENTRY(112)
ENTRY(114)
ENTRY(115)
        .quad 0, 0, 0

        .section .note.GNU-stack,"",@progbits
