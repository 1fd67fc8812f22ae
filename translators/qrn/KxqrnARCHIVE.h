// The native archive (".qrn") in the file-type table: its reader and writer over the model
// database's file format, with the messages and the temporary-file writing of the application.
#pragma once

// Registers the reader and writer of type KxFT_QRN.
void KxRegisterQrnArchive();
