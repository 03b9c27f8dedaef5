// JPEG codec: Huffman tables and the decoding of coefficients and differences.
#ifndef BRIN_JPEG_HUFFMAN_H
#define BRIN_JPEG_HUFFMAN_H

#include "jpeg_internal.h"

// Huffman (huffman).
void UseDCHuffman(int t);
void SelectACHuffman(int t);
void UseDCHuffmanCheckingGEMSBug(int t, int* flag);
int ReadHuffman(Xhuff* x, Dhuff* d);
int DecodeHuffman();
int ReadDCCoefficient();
void ReadACCoefficients(Codec_Block block);
// ReadACCoefficients then DequantizeNatural in one pass: each coefficient de-quantised by the
// table (natural order) and placed at its natural position; natural[0] is left to the caller.
void ReadACCoefficientsNatural(Codec_Block natural, const int* table);
int ReadLosslessDifference(int option);
void ResetDCPredictors();
void SelectDCPredictor(int i);
void ResetHuffmanSelection();  // no table or predictor current (the records are gone)
void PrintHuffman(const Huffman_Slot* slot);
void FreeHuffmanSlot(Huffman_Slot* slot);
int Extend(int value, int size);

#endif
