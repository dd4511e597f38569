#pragma once

// The built-in enumerations behind the six system dictionaries. The order of
// the values matters: access levels are compared by it.

enum TFldType { ftNone, ftPK, ftString, ftFK, ftInt, ftBoolean,
                ftNum182, ftNum183, ftNum184, ftDate, ftFormula, ftObjTempl };

enum TFKRule { fkNone, fkNoAction, fkCascade, fkSetNull };

enum TFormulaFunc { ffNone, ffAdd, ffDed, ffMul, ffDiv, ffRate, ffCurD, ffCurU, ffParId };

enum TFilterTreeType { fttNone, fttAnd, fttOr, fttEqual, fttGreater, fttLess, fttEmpty,
                       fttContaining, fttBetween, fttIn, fttExist };

enum TCtrlType { ctNone, ctRoot, ctPageControl, ctTabSheet, ctEditStr, ctEditInt,
                 ctEditNum182, ctEditNum183, ctEditNum184, ctEditObj, ctDateEdit,
                 ctCheckBx, ctFormula, ctObjTempl, ctLabel, ctButtn };

enum TAcc { aNone, aNoAcc, aAsGroup, aReadTable, aReadCard, aEdit, aFull, aDetail };
