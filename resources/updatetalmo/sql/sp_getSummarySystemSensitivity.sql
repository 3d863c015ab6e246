/*
Updated Stored Procedure 2.00 
*/create procedure get_system_sensitivity
as
select components.component_num,
       component_name,
       component_criticality.confidentiality,
       component_criticality.integrity,
       component_criticality.availability
  from components
 inner join component_criticality
    on components.component_num = component_criticality.component_num
   and components.assessment_id = component_criticality.assessment_id
 where components.active = 1
   and component_criticality.active = 1
