# The code mod "score_rule": every score the game adds counts twice. Hooks
# cannot change the hooked routine's arguments, so the rule works around
# add_score(points, player record): its entry hook keeps the record and the
# score it holds (the record's word at 0x18); its return hook adds what the
# routine added once more. (At the return the argument registers no longer
# hold the record: the entry hook's copy is the one to read.)
        .set noreorder
        .set noat
        .text

        .globl keep_record
        .type keep_record, @function
keep_record:
        lui $t0, %hi(kept_record)
        sw $a1, %lo(kept_record)($t0)
        lw $t1, 0x18($a1)
        lui $t0, %hi(kept_score)
        jr $ra
        sw $t1, %lo(kept_score)($t0)
        .size keep_record, .-keep_record

        .globl add_points_again
        .type add_points_again, @function
add_points_again:
        lui $t0, %hi(kept_record)
        lw $t0, %lo(kept_record)($t0)
        lui $t1, %hi(kept_score)
        lw $t1, %lo(kept_score)($t1)
        lw $t2, 0x18($t0)
        subu $t3, $t2, $t1
        addu $t2, $t2, $t3
        jr $ra
        sw $t2, 0x18($t0)
        .size add_points_again, .-add_points_again

        .data
kept_record:
        .word 0
kept_score:
        .word 0
