; The menu of the TR-DOS boot program: lists the BASIC programs of the disk
; page by page, one letter each, and runs the chosen one by writing its name
; into the RUN command of the BASIC part's last line and returning to BASIC.
;   SPACE      reads the catalogue again (a new disk)
;   SS         next page
;   CS         first page

TRDOS   equ 0x3D13
CAT     equ 0x7000
SAVEHL  equ 0x7FFE
PROG    equ 23635           ; system variable: start of the BASIC program
LAST_K  equ 23560
ATTR_P  equ 23693
CLS     equ 0x0D6B
CHANOPEN equ 0x1601
PERPAGE equ 16

        org 0x8000

start:  call readcat
        xor a
        ld (page), a
show:   call screen
waitk:  call getkey
        cp ' '
        jr z, start
        cp 1
        jr z, nextpage
        cp 2
        jr z, firstpage
        and 0xDF            ; letters in either case
        sub 'A'
        jr c, waitk
        cp PERPAGE
        jr nc, waitk
        ld c, a             ; index on this page
        ld a, (page)
        add a, a
        add a, a
        add a, a
        add a, a
        add a, c
        ld c, a
        ld a, (count)
        dec a
        cp c
        jr c, waitk         ; no such program
        jp run

nextpage:
        ld a, (count)
        or a
        jr z, firstpage
        ld a, (page)
        inc a
        ld c, a
        add a, a
        add a, a
        add a, a
        add a, a
        ld b, a
        ld a, (count)
        dec a
        cp b
        ld a, c
        jr nc, setpage
firstpage:
        xor a
setpage:
        ld (page), a
        jr show

; Reads the catalogue and keeps the BASIC programs (not deleted, not this
; boot file) in LIST.
readcat:
        ld hl, CAT
        ld de, 0
        ld bc, 0x0805
        call TRDOS
        ei                  ; the keyboard is read by the interrupt
        ld ix, CAT
        ld hl, list
        ld b, 128
        ld c, 0
rc1:    ld a, (ix+0)
        or a
        jr z, rcdone
        cp 1
        jr z, rcskip
        ld a, (ix+8)
        cp 'B'
        jr nz, rcskip
        push hl
        push ix
        pop hl
        ld de, bootname
        call same8
        pop hl
        jr z, rcskip
        push ix
        pop de
        ld (hl), e
        inc hl
        ld (hl), d
        inc hl
        inc c
rcskip: ld de, 16
        add ix, de
        djnz rc1
rcdone: ld a, c
        ld (count), a
        ret

; Z when the 8 bytes at HL equal those at DE, letters in either case.
same8:  ld b, 8
s8:     ld a, (de)
        or 0x20
        ld c, a
        ld a, (hl)
        or 0x20
        cp c
        ret nz
        inc hl
        inc de
        djnz s8
        ret

screen: ld a, 0x38
        ld (ATTR_P), a
        call CLS
        ld a, 2
        call CHANOPEN
        ld a, (count)
        or a
        jr nz, listing
        ld hl, noexe
        call print
        jr footer
listing:
        ld a, (page)        ; first entry of the page
        add a, a
        add a, a
        add a, a
        add a, a
        ld c, a
        ld a, (count)
        sub c               ; left from here
        cp PERPAGE + 1
        jr c, fewer
        ld a, PERPAGE
fewer:  ld b, a
        ld e, 0             ; line on the page
        ld l, c
        ld h, 0
        add hl, hl
        ld de, list
        add hl, de          ; HL: pointer into LIST
        ld e, 0
line:   push bc
        push hl
        ld a, 22            ; AT line + 2, column 2
        call putc
        ld a, e
        add a, 2
        call putc
        ld a, 2
        call putc
        ld a, e
        add a, 'A'
        call putc
        ld a, ' '
        call putc
        call putc
        ld a, (hl)
        inc hl
        ld h, (hl)
        ld l, a
        ld b, 8
name:   ld a, (hl)
        cp 32
        jr c, odd
        cp 128
        jr c, plain
odd:    ld a, '?'
plain:  call putc
        inc hl
        djnz name
        pop hl
        inc hl
        inc hl
        pop bc
        inc e
        djnz line
        ld hl, pages
        call print
footer: ld hl, space
        jp print

; Prints the text at HL up to its zero byte.
print:  ld a, (hl)
        or a
        ret z
        call putc
        inc hl
        jr print

; Prints the character in A, keeping every register pair.
putc:   push af
        push bc
        push de
        push hl
        rst 0x10
        pop hl
        pop de
        pop bc
        pop af
        ret

; Waits for a key once every key is up: its code, 1 for SS, 2 for CS.
getkey: xor a
        in a, (0xFE)
        cpl
        and 0x1F
        jr nz, getkey
        res 5, (iy+1)
gk1:    ld a, 0x7F
        in a, (0xFE)
        bit 1, a
        ld a, 1
        ret z
        ld a, 0xFE
        in a, (0xFE)
        bit 0, a
        ld a, 2
        ret z
        bit 5, (iy+1)
        jr z, gk1
        ld a, (LAST_K)
        ret

; Copies the chosen name into the BASIC part's RUN command and returns to
; BASIC, which runs it.
run:    ld l, c
        ld h, 0
        add hl, hl
        ld de, list
        add hl, de
        ld e, (hl)
        inc hl
        ld d, (hl)          ; DE: catalogue entry
        ld hl, (PROG)
        ld bc, RUNNAME
        add hl, bc
        ex de, hl
        ld bc, 8
        ldir
        exx
        ld hl, (SAVEHL)
        exx
        ret

bootname: db "boot    "
noexe:  db 22, 10, 9, "NO EXE FILES !", 0
pages:  db 22, 20, 2, 34, "SS", 34, " TO NEXT PAGES"
        db 22, 21, 2, 34, "CS", 34, " TO FIRST PAGE", 0
space:  db 22, 19, 2, "SPACE  TO NEW DISK", 0
page:   db 0
count:  db 0
list:   defs 256

; RUNNAME, the offset of the program name inside the BASIC part, is
; given by the generator.
