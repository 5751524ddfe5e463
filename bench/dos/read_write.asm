; The plain copy that MORVANE.COM's speed on MS-DOS is measured against:
; IN.TXT read in blocks of 16 KiB and each block written to a new OUT.TXT,
; by DOS's read and write calls (int 21h 3Fh and 40h), nothing else done.
        org 100h
block   equ 16384
        mov dx, in_name
        mov ax, 3D00h           ; open for reading
        int 21h
        jc done
        mov si, ax
        mov dx, out_name
        xor cx, cx
        mov ah, 3Ch             ; create
        int 21h
        jc done
        mov di, ax
copy:   mov bx, si
        mov dx, buffer
        mov cx, block
        mov ah, 3Fh             ; read
        int 21h
        jc close
        test ax, ax
        jz close
        mov cx, ax
        mov bx, di
        mov ah, 40h             ; write
        int 21h
        jnc copy
close:  mov bx, di
        mov ah, 3Eh
        int 21h
done:   mov ax, 4C00h
        int 21h
in_name  db "IN.TXT", 0
out_name db "OUT.TXT", 0
buffer  equ 1000h
