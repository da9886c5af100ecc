; The loader that sits in the REM line of the boot program's BASIC part.
; It finds the boot file ("boot    B") in the disk catalogue and reads the
; whole file to MENU - 256, so that the menu code of its second sector on
; lands at MENU, and jumps there. It runs wherever BASIC has put it: USR
; hands it its own address in BC, and it jumps nowhere inside itself by
; address.

TRDOS   equ 0x3D13          ; TR-DOS entry: function in C
CAT     equ 0x7000          ; 8 catalogue sectors
MENU    equ 0x8000
SAVEHL  equ 0x6FFE          ; BASIC's H'L', given back on return

        org 0

        exx
        ld (SAVEHL), hl
        exx
        push bc
        ld hl, CAT
        ld de, 0            ; track 0, sector 0
        ld bc, 0x0805       ; 8 sectors, read
        call TRDOS
        pop hl
        ld de, name
        add hl, de
        ex de, hl           ; DE: the name to look for
        ld hl, CAT
        ld b, 128
find:   push hl
        push de
        ld c, 9
cmp:    ld a, (de)
        cp (hl)
        jr nz, differ
        inc hl
        inc de
        dec c
        jr nz, cmp
differ: pop de
        pop hl
        jr z, found
        ld a, l
        add a, 16
        ld l, a
        jr nc, next
        inc h
next:   djnz find
        ld hl, fallback - name - 14   ; not found: where a converted disk keeps it
        add hl, de
found:  ld de, 14
        add hl, de
        ld e, (hl)          ; first sector
        inc hl
        ld d, (hl)          ; first logical track
        ld hl, MENU - 256
        ld bc, 0x2505       ; 37 sectors, read
        call TRDOS
        jp MENU
name:   db "boot    B"
fallback:
        db 0, 1
