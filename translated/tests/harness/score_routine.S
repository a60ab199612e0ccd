# The game's add_score(points, player record) as MIPS code, for stage images
# that carry the routine's words in their code area (a mod's hooks on it are
# translated from these words). It does what the host routine does: the new
# score (the record's word at 0x18, wrapping) is stored; unless the bonus-life
# threshold is 55000, every multiple of the threshold crossed between the old
# and the new score is a life, given through award_lives(lives, record) (a
# threshold of 0 takes the processor's quotients); the score is returned as
# the record holds it then.
#
# Linked at add_score's address with award_lives and
# bonus_life_threshold_word defined (translated/CMakeLists.txt). Padded with
# no-ops to the routine's size by harness/score_routine.cpp.
        .set noreorder
        .set noat
        .text

        .globl add_score
        .type add_score, @function
add_score:
        addiu $sp, $sp, -24
        sw $ra, 20($sp)
        sw $s0, 16($sp)
        move $s0, $a1
        lui $t6, %hi(bonus_life_threshold_word)
        lw $t6, %lo(bonus_life_threshold_word)($t6)   # t6: the threshold
        lw $t7, 0x18($a1)                             # t7: the old score
        addu $t8, $t7, $a0                            # t8: the new score
        div $zero, $t7, $t6
        mflo $t9                                      # t9: old score / threshold
        sw $t8, 0x18($a1)
        lui $t0, %hi(bonus_life_threshold_word)
        lw $t0, %lo(bonus_life_threshold_word)($t0)
        ori $t1, $zero, 55000
        beq $t0, $t1, done
        nop
        div $zero, $t8, $t6
        mflo $a0
        subu $a0, $a0, $t9                            # a0: the lives crossed
        beq $a0, $zero, done
        nop
        jal award_lives
        move $a1, $s0
done:
        lw $v0, 0x18($s0)
        lw $s0, 16($sp)
        lw $ra, 20($sp)
        jr $ra
        addiu $sp, $sp, 24
        .size add_score, .-add_score
